/*
 * Checks the hashing, Base64, AES, string-protection, random-text and text-mixing helpers against
 * fixed known answers and round trips. Most tests call a helper and compare the result either with
 * a constant or with the inverse helper. FromHex turns hex test vectors into raw bytes, and Unmix
 * undoes MixText so that the escrow and reset-seed tests can inspect the text that was mixed.
 * PassphrasesComeFromSettings changes the process-wide security settings through SetSecurity and
 * puts the defaults back with SetSecurity({}) before it ends, so tests run after it see the
 * default passphrases again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/Crypto.h"
#include "common/Settings.h"
#include "common/Text.h"

namespace wm {
namespace {

// Reads the hex two characters at a time, so "0a1B" gives the bytes 0x0A and 0x1B. The i + 1 <
// size bound drops a trailing odd character, and a pair that does not start with a hex digit makes
// std::stoi throw.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Upper-case hex of the 64-byte digest of "abc". PasswordHash, Sha512Hex and FileHash are expected
// to return this text, and Sha512 is expected to return its raw bytes.
constexpr const char* kAbcDigest =
    "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
    "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F";

TEST(HashTest, Sha512KnownAnswer) {
  EXPECT_EQ(PasswordHash("abc"), kAbcDigest);
  // 64 digest bytes give 128 hex characters.
  EXPECT_EQ(PasswordHash("abc").size(), 128u);
  EXPECT_EQ(Sha512Hex("abc"), kAbcDigest);
  EXPECT_EQ(Sha512("abc"), FromHex(kAbcDigest));
  EXPECT_EQ(PasswordHash(""),
            "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
            "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E");
}

TEST(HashTest, FileHashOfFileAndOfMissingFile) {
  // The process id keeps parallel test runs from sharing the file.
  auto path = std::filesystem::temp_directory_path() / ("wm_hash_" + std::to_string(getpid()));
  WriteWholeFile(path, "abc");
  EXPECT_EQ(FileHash(path), kAbcDigest);
  // 200000 bytes force FileHash to hash in several reads, yet it must still match hashing the
  // whole string at once.
  std::string big(200000, 'x');  // more than one read buffer
  WriteWholeFile(path, big);
  EXPECT_EQ(FileHash(path), PasswordHash(big));
  std::filesystem::remove(path);
  // A missing file and a directory both give an empty string instead of an exception.
  EXPECT_EQ(FileHash(path), "");
  EXPECT_EQ(FileHash(std::filesystem::temp_directory_path()), "");
}

TEST(Base64Test, EncodeAndDecodeWithPadding) {
  // Each pair is checked in both directions. The last two plain texts contain NUL bytes, so they
  // are built with explicit lengths.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\0\xFF", 3), "AAD/"},
      {std::string("\0", 1), "AA=="},
  };
  for (const auto& [plain, b64] : cases) {
    EXPECT_EQ(Base64Encode(plain), b64);
    EXPECT_EQ(Base64Decode(b64), plain) << b64;
  }
  // CR and LF between groups are skipped when decoding.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
  // The cases are, in order: a wrong length, '=' inside a group, too much padding, a character
  // outside the alphabet, and non-ASCII bytes. All must throw.
  for (const char* bad : {"Zm9", "Zm=v", "Z===", "Zm9v!A==", "中文"})
    EXPECT_THROW(Base64Decode(bad), std::invalid_argument) << bad;
}

TEST(AesTest, Fips197Aes256Block) {
  std::string key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  std::string plain = FromHex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(HexUpper(AesEcbEncryptBlock(key, plain)), "8EA2B7CA516745BFEAFC49904B496089");
  // A 16-byte key and a 15-byte block are both refused.
  EXPECT_THROW(AesEcbEncryptBlock(key.substr(0, 16), plain), std::invalid_argument);
  EXPECT_THROW(AesEcbEncryptBlock(key, plain.substr(1)), std::invalid_argument);
}

TEST(AesTest, Sp800_38aCbcAes256) {
  std::string key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
  std::string plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::string cipher = AesCbcEncryptNoPad(key, iv, plain);
  EXPECT_EQ(HexUpper(cipher), "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D");
  EXPECT_EQ(AesCbcDecryptNoPad(key, iv, cipher), plain);
  // Without padding, empty input gives empty output, while input that is not a multiple of 16
  // bytes, or an IV shorter than 16 bytes, throws.
  EXPECT_EQ(AesCbcEncryptNoPad(key, iv, ""), "");
  EXPECT_THROW(AesCbcEncryptNoPad(key, iv, plain.substr(1)), std::invalid_argument);
  EXPECT_THROW(AesCbcEncryptNoPad(key, iv.substr(1), plain), std::invalid_argument);
}

TEST(ProtectTest, KnownAnswersRoundTripAndDeterminism) {
  // Computed independently: openssl enc -aes-256-cfb8 with the key and IV derived as documented.
  EXPECT_EQ(ProtectString("admin"), "Tps9Ago=");
  EXPECT_EQ(ProtectString("中文測試"), "y1e1qCxVtFpXh1vp");
  EXPECT_EQ(MachineBoundText("WORKSTATION01"), "jiIN/U/4RaEmGPgAKQ==");

  for (std::string text : {"", "a", "A47000000C2026/5/1 09:00:00", "王小明 中文與 ASCII 混合", "\x01\xFF"}) {
    std::string p = ProtectString(text);
    EXPECT_EQ(ProtectString(text), p);  // same input, same output
    EXPECT_EQ(UnprotectString(p), text);
    // Base64 of n bytes is (n + 2) / 3 * 4 characters. The 5 bytes of "admin" give 8, matching the
    // 8 characters of "Tps9Ago=".
    EXPECT_EQ(p.size(), (text.size() + 2) / 3 * 4);  // as many cipher bytes as text bytes
    if (!text.empty()) {
      // The output must differ from plain Base64 of the text, which shows the bytes were changed
      // before encoding.
      EXPECT_NE(Base64Decode(p), text);
    }
  }
  // The second argument is a passphrase used in place of the configured one.
  EXPECT_NE(ProtectString("admin", "other"), ProtectString("admin"));
  EXPECT_EQ(UnprotectString(ProtectString("admin", "other"), "other"), "admin");
  EXPECT_NE(MachineBoundText("admin"), ProtectString("admin"));
  EXPECT_THROW(UnprotectString("not base64!"), std::invalid_argument);
}

TEST(ProtectTest, MachineBoundTextDependsOnTheName) {
  EXPECT_NE(MachineBoundText("PC-ONE"), MachineBoundText("PC-TWO"));
  EXPECT_EQ(MachineBoundText("PC-ONE"), MachineBoundText("PC-ONE"));
  // The explicit passphrase here is the default machine passphrase, so both calls must give the
  // same text.
  EXPECT_EQ(MachineBoundText("PC-ONE"), MachineBoundText("PC-ONE", "kadet9mibu2"));
}

TEST(ProtectTest, PassphrasesComeFromSettings) {
  std::string before = ProtectString("admin");
  SecuritySettings s;
  s.protectPassphrase = "another-pass";
  SetSecurity(s);
  EXPECT_EQ(ProtectString("admin"), ProtectString("admin", "another-pass"));
  EXPECT_NE(ProtectString("admin"), before);
  // Changing protectPassphrase leaves the machine passphrase at its default.
  EXPECT_EQ(MachineBoundText("x"), MachineBoundText("x", "kadet9mibu2"));
  // Restores the defaults. Without this, later tests would protect text with "another-pass".
  SetSecurity({});
  EXPECT_EQ(ProtectString("admin"), before);
}

TEST(RandomTest, LengthAndAlphabet) {
  EXPECT_EQ(RandomAlnum(0), "");
  std::string r = RandomAlnum(20000);
  ASSERT_EQ(r.size(), 20000u);
  std::set<char> seen(r.begin(), r.end());
  // With 20000 draws from 62 symbols, a missing symbol is very unlikely. The set must hold exactly
  // the ten digits and both letter cases.
  EXPECT_EQ(seen.size(), 62u);  // every symbol appears, nothing else does
  for (char c : seen) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_NE(RandomAlnum(16), RandomAlnum(16));
}

// Inverse of MixText (for even-length results).
std::string Unmix(std::string_view mixed) {
  size_t half = mixed.size() / 2;
  std::string a(half, ' '), r(half, ' ');
  // Each pair of mixed characters holds one character from the front half and one from the back
  // half. Odd pairs put the front one first and even pairs put the back one first. Tracing "adcb":
  // pair 1 gives a[0]='a' and r[0]='d', pair 2 gives r[1]='c' and a[1]='b', and a plus r reversed
  // is "ab" + "cd".
  for (size_t i = 1; i <= half; ++i) {
    char x = mixed[2 * (i - 1)], y = mixed[2 * (i - 1) + 1];
    if (i % 2 == 1) {
      a[i - 1] = x;
      r[i - 1] = y;
    } else {
      r[i - 1] = x;
      a[i - 1] = y;
    }
  }
  return a + std::string(r.rbegin(), r.rend());
}

TEST(MixTextTest, EvenAndOddSources) {
  EXPECT_EQ(MixText("abcd"), "adcb");     // even: no padding
  EXPECT_EQ(MixText("abcde"), "a*ebcd");  // odd: one "*"
  EXPECT_EQ(MixText(""), "");
  EXPECT_EQ(MixText("x"), "x*");
  std::string even = "0123456789ABCDEFGHIJ", odd = "0123456789ABCDEFGHIJK";
  EXPECT_EQ(MixText(even).size(), even.size());
  EXPECT_EQ(Unmix(MixText(even)), even);
  EXPECT_EQ(MixText(odd).size(), odd.size() + 1);
  // An odd source is padded with "*" before mixing, so unmixing returns the source with the "*"
  // still on the end.
  EXPECT_EQ(Unmix(MixText(odd)), odd + "*");
}

TEST(MixTextTest, EscrowTextAndResetSeed) {
  // A fixed clock and a fixed machine make EscrowText and ResetSeed repeatable.
  FixedClock clock({2026, 5, 7});
  FixedMachineIdentity machine("PC-ONE", "00AABBCCDDEE");
  // Escrow text is protected mixed text, so UnprotectString followed by Unmix recovers the source.
  // A trailing "*" is the odd-length padding.
  std::string source = Unmix(UnprotectString(EscrowText("s3cret", clock, machine)));
  if (source.back() == '*') source.pop_back();
  EXPECT_TRUE(source.starts_with("PC-ONE.7")) << source;  // day without leading zero
  EXPECT_TRUE(source.ends_with("26.s3cret")) << source;   // year mod 1000
  EXPECT_EQ(EscrowText("s3cret", clock, machine), EscrowText("s3cret", clock, machine));
  // Another computer name gives different escrow text.
  EXPECT_NE(EscrowText("s3cret", clock, FixedMachineIdentity("PC-TWO", "")), EscrowText("s3cret", clock, machine));

  std::string seed = ResetSeed("A47000000C", clock);
  std::string plain = Unmix(seed);
  if (plain.back() == '*') plain.pop_back();
  EXPECT_TRUE(plain.starts_with("7")) << plain;
  EXPECT_TRUE(plain.ends_with("A47000000C")) << plain;
  // Holds only when the first "26" starts at index 8 or later, so no "26" appears among the
  // leading day digit and the seven characters after it.
  EXPECT_EQ(plain.find("26"), 1 + 7 + plain.substr(8).find("26"));
  EXPECT_EQ(ResetSeed("A47000000C", clock), seed);
  EXPECT_NE(ResetSeed("A47000000C", FixedClock({2026, 5, 8})), seed);
  EXPECT_NE(ResetSeed("A47000000C", FixedClock({2026, 6, 7})), seed);  // another month word
  EXPECT_NE(ResetSeed("A47000000D", clock), seed);

  std::string code = SupportResetCode("A47000000C", clock);
  // The support code is the first 10 characters of the hash of the reset seed.
  EXPECT_EQ(code, PasswordHash(seed).substr(0, 10));
  EXPECT_EQ(code.size(), 10u);
}

}  // namespace
}  // namespace wm
