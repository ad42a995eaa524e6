/*
 * Wraps OpenSSL for SHA-512 hashing, Base64, AES-256 in ECB, CBC and CFB8 modes, random
 * alphanumeric text and buffer wiping. Protected strings go text to CFB8 encryption to Base64,
 * with the key and initial vector both derived from a passphrase taken from Security(). The escrow
 * and reset texts join a date from the given Clock with fixed word tables, then put the result
 * through MixText. EscrowText goes on to protect its text, and SupportResetCode hashes the reset
 * seed. Library failures throw std::runtime_error through Fail, and wrong sizes throw
 * std::invalid_argument through CheckSize.
 */
#include "common/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/Settings.h"

namespace wm {
namespace {

// Pieces of the escrow and reset sources. The support desk's tool uses the
// same texts: change them only together with it.
constexpr std::string_view kEscrowMonthWords[12] = {"amber", "birch", "cedar", "dune", "ember", "fern",
                                                    "grove", "heath", "inlet", "jade", "kelp",  "lark"};
// Both tables are indexed by month minus one, so the clock's month must lie in 1..12.
constexpr std::string_view kResetMonthWords[12] = {"mist", "nook",  "opal",  "pine", "quay", "reed",
                                                   "sage", "thorn", "umber", "vale", "wren", "yew"};
constexpr std::string_view kResetFixedText1 = "harbour";  // 7 characters
constexpr std::string_view kResetFixedText2 = "candle";   // 6 characters
// The lengths are fixed at compile time, so a change to either text that alters its length fails
// to build.
static_assert(kResetFixedText1.size() == 7 && kResetFixedText2.size() == 6);

// Frees the cipher context when the owning pointer goes out of scope, including when Fail throws
// partway through.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Every library failure becomes a std::runtime_error that names the step, for example "crypto:
// EVP_CipherUpdate failed".
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("crypto: ") + what + " failed");
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

// Runs one cipher over data without padding.
std::string RunCipher(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, std::string_view iv,
                      std::string_view data) {
  // An empty iv is passed to OpenSSL as no vector, which is how the ECB call works.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) Fail("EVP_CIPHER_CTX_new");
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, Bytes(key), iv.empty() ? nullptr : Bytes(iv), encrypt ? 1 : 0) != 1)
    Fail("EVP_CipherInit_ex");
  // With padding off, the final step neither adds nor expects a padding block: CBC input must then
  // be whole 16-byte blocks, while CFB8 takes any length.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // The output is sized with 32 bytes to spare; the lengths OpenSSL writes, n and tail, then trim
  // it to the real size.
  std::string out(data.size() + 32, '\0');
  int n = 0, tail = 0;
  // Empty input skips the update and leaves n at 0, so an empty text gives an empty result.
  if (!data.empty() && EVP_CipherUpdate(ctx.get(), Bytes(out), &n, Bytes(data), static_cast<int>(data.size())) != 1)
    Fail("EVP_CipherUpdate");
  if (EVP_CipherFinal_ex(ctx.get(), Bytes(out) + n, &tail) != 1) Fail("EVP_CipherFinal_ex");
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

void CheckSize(std::string_view value, size_t size, const char* what) {
  if (value.size() != size)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(size) + " bytes");
}

// The key and initial vector of the protected strings for a passphrase.
struct CfbKey {
  std::string key, iv;
};

CfbKey DeriveCfbKey(std::string_view passphrase) {
  CfbKey k;
  // The initial vector depends only on the passphrase, so encryption and decryption recompute the
  // same one and nothing extra is stored.
  k.key = Sha512(passphrase).substr(0, 32);
  k.iv = AesEcbEncryptBlock(k.key, std::string(16, '\0'));
  return k;
}

std::string CfbEncrypt(std::string_view text, std::string_view passphrase) {
  CfbKey k = DeriveCfbKey(passphrase);
  return RunCipher(EVP_aes_256_cfb8(), true, k.key, k.iv, text);
}

std::string CfbDecrypt(std::string_view cipherText, std::string_view passphrase) {
  // Decrypting with another passphrase raises no error here; it only gives different bytes.
  CfbKey k = DeriveCfbKey(passphrase);
  return RunCipher(EVP_aes_256_cfb8(), false, k.key, k.iv, cipherText);
}

}  // namespace

// ---- Hashes ---------------------------------------------------------------

std::string Sha512(std::string_view bytes) {
  // The digest is the raw 64 bytes, not text.
  std::string digest(SHA512_DIGEST_LENGTH, '\0');
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), Bytes(digest), &n, EVP_sha512(), nullptr) != 1) Fail("SHA-512");
  return digest;
}

std::string HexUpper(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first, so byte 0xA7 gives "A7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Sha512Hex(std::string_view bytes) {
  return HexUpper(Sha512(bytes));
}

std::string PasswordHash(std::string_view text) {
  return Sha512Hex(text);
}

std::string FileHash(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) Fail("SHA-512");
  char buf[64 * 1024];
  // Reads in 64 KiB chunks until end of file; the last, partial read is still hashed because
  // gcount reports its size.
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(got)) != 1) Fail("SHA-512");
  }
  if (in.bad() || !in.eof()) return {};  // a read error (or a folder)
  std::string digest(SHA512_DIGEST_LENGTH, '\0');
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), Bytes(digest), &n) != 1) Fail("SHA-512");
  return HexUpper(digest);
}

// ---- Base64 ---------------------------------------------------------------

std::string Base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock writes a terminating NUL after the text, so one byte more is reserved and then
  // cut off: 4 input bytes give 8 characters, in a buffer of 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(Bytes(out), Bytes(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  // Blanks and line breaks are dropped first, so wrapped Base64 decodes the same as one line.
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
  if (clean.size() % 4 != 0) throw std::invalid_argument("not Base64 text (length)");
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  // An '=' anywhere before the trailing padding is refused, so "QQ=A" throws.
  if (clean.find('=') < clean.size() - pad) throw std::invalid_argument("not Base64 text (padding)");
  if (clean.empty()) return {};
  // Every group of 4 characters holds 3 bytes before padding is removed: "QQ==" gives n = 3, and
  // with pad = 2 one byte remains.
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(Bytes(out), Bytes(clean), static_cast<int>(clean.size()));
  if (n < 0) throw std::invalid_argument("not Base64 text");
  // EVP_DecodeBlock counts the '=' padding as output bytes.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// ---- AES-256 --------------------------------------------------------------

std::string AesEcbEncryptBlock(std::string_view key32, std::string_view block16) {
  CheckSize(key32, 32, "AES-256 key");
  CheckSize(block16, 16, "AES block");
  // Runs one block with no initial vector and no padding, so the result is exactly 16 bytes.
  return RunCipher(EVP_aes_256_ecb(), true, key32, {}, block16);
}

std::string AesCbcEncryptNoPad(std::string_view key32, std::string_view iv16, std::string_view data) {
  CheckSize(key32, 32, "AES-256 key");
  CheckSize(iv16, 16, "AES initial vector");
  // Size errors are thrown here, before OpenSSL, because with padding off a partial block would
  // only fail inside EVP_CipherFinal_ex.
  if (data.size() % 16 != 0) throw std::invalid_argument("AES-CBC data must be a multiple of 16 bytes");
  return RunCipher(EVP_aes_256_cbc(), true, key32, iv16, data);
}

std::string AesCbcDecryptNoPad(std::string_view key32, std::string_view iv16, std::string_view data) {
  CheckSize(key32, 32, "AES-256 key");
  CheckSize(iv16, 16, "AES initial vector");
  if (data.size() % 16 != 0) throw std::invalid_argument("AES-CBC data must be a multiple of 16 bytes");
  return RunCipher(EVP_aes_256_cbc(), false, key32, iv16, data);
}

// ---- Protected strings ----------------------------------------------------

std::string ProtectString(std::string_view text, std::string_view passphrase) {
  return Base64Encode(CfbEncrypt(text, passphrase));
}
std::string ProtectString(std::string_view text) {
  // The one-argument form uses the configured passphrase, so texts protected and unprotected in
  // one setup match.
  return ProtectString(text, Security().protectPassphrase);
}

std::string UnprotectString(std::string_view base64, std::string_view passphrase) {
  return CfbDecrypt(Base64Decode(base64), passphrase);
}
std::string UnprotectString(std::string_view base64) {
  return UnprotectString(base64, Security().protectPassphrase);
}

std::string MachineBoundText(std::string_view text, std::string_view passphrase) {
  // Built exactly like ProtectString, under the passphrase it is given.
  return Base64Encode(CfbEncrypt(text, passphrase));
}
std::string MachineBoundText(std::string_view text) {
  return MachineBoundText(text, Security().machinePassphrase);
}

// ---- Random ---------------------------------------------------------------

std::string RandomAlnum(size_t length) {
  static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kCount = sizeof kSymbols - 1;    // 62
  // Bytes 248 to 255 are skipped so that each of the 62 symbols has exactly four byte values;
  // otherwise the first 8 symbols would appear more often.
  constexpr unsigned kLimit = 256 / kCount * kCount;  // 248: larger bytes are rejected
  std::string out;
  out.reserve(length);
  unsigned char buf[64];
  // A batch may yield fewer symbols than needed after rejections, so the loop draws new batches
  // until the length is reached; length 0 draws none.
  while (out.size() < length) {
    if (RAND_bytes(buf, sizeof buf) != 1) Fail("RAND_bytes");
    for (unsigned char b : buf) {
      if (b >= kLimit) continue;
      out.push_back(kSymbols[b % kCount]);
      if (out.size() == length) break;
    }
  }
  return out;
}

// ---- Escrow and support reset ---------------------------------------------

std::string MixText(std::string_view source) {
  std::string s(source);
  // An odd length gets a "*" so the halves are equal: "abcde" becomes "abcde*", with A = "abc" and
  // R = "*ed".
  if (s.size() % 2 != 0) s.push_back('*');
  size_t half = s.size() / 2;
  std::string_view a(s.data(), half);
  std::string r(s.rbegin(), s.rbegin() + static_cast<std::ptrdiff_t>(half));  // second half reversed
  std::string out;
  out.reserve(s.size());
  // Tracing "abcde*": i=1 gives "a*", i=2 gives "eb", i=3 gives "cd", so the result is "a*ebcd".
  for (size_t i = 1; i <= half; ++i) {
    if (i % 2 == 1) {
      out.push_back(a[i - 1]);
      out.push_back(r[i - 1]);
    } else {
      out.push_back(r[i - 1]);
      out.push_back(a[i - 1]);
    }
  }
  return out;
}

std::string EscrowText(std::string_view password, const Clock& clock, const MachineIdentity& identity) {
  CivilDate d = clock.Today();
  // std::to_string drops leading zeros, so the day and the year mod 1000 appear as written
  // numbers; a remainder of 7 is "7", not "007".
  std::string source = identity.ComputerName() + "." + std::to_string(d.day) +
                       std::string(kEscrowMonthWords[d.month - 1]) + std::to_string(d.year % 1000) + "." +
                       std::string(password);
  return ProtectString(MixText(source));
}

std::string ResetSeed(std::string_view agencyCode, const Clock& clock) {
  CivilDate d = clock.Today();
  std::string source = std::to_string(d.day) + std::string(kResetFixedText1) +
                       std::string(kResetMonthWords[d.month - 1]) + std::to_string(d.year % 1000) +
                       std::string(kResetFixedText2) + std::string(agencyCode);
  // Returned mixed but not protected; SupportResetCode hashes this text.
  return MixText(source);
}

std::string SupportResetCode(std::string_view agencyCode, const Clock& clock) {
  // The code is 10 upper-case hex characters and changes with the date in the seed.
  return PasswordHash(ResetSeed(agencyCode, clock)).substr(0, 10);
}

void WipeSecret(std::string& s) {
  // OPENSSL_cleanse overwrites the bytes before clear(), which would only reset the length.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace wm
