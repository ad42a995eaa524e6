#pragma once
// Hashes, Base64, AES helpers, protected strings and the escrow/reset texts.
//
// Byte strings are passed as std::string_view / std::string holding raw bytes.
// Failures of the crypto library throw std::runtime_error; wrong argument
// sizes throw std::invalid_argument.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/Machine.h"

namespace wm {

// ---- Hashes ---------------------------------------------------------------

std::string Sha512(std::string_view bytes);     // the 64-byte digest
std::string Sha512Hex(std::string_view bytes);  // 128 upper-case hex digits
std::string HexUpper(std::string_view bytes);   // two upper-case hex digits per byte

// SHA-512 of the text's bytes, 128 upper-case hex digits.
std::string PasswordHash(std::string_view text);
// SHA-512 of the file's bytes, 128 upper-case hex digits; "" when the file
// cannot be opened or read.
std::string FileHash(const std::filesystem::path& file);

// ---- Base64 (standard alphabet, '=' padding) -----------------------------

std::string Base64Encode(std::string_view bytes);
// Line breaks and blanks are ignored; throws std::invalid_argument when the
// rest is not Base64.
std::string Base64Decode(std::string_view text);

// ---- AES-256 --------------------------------------------------------------

// One AES-256 block (ECB): key 32 bytes, block 16 bytes.
std::string AesEcbEncryptBlock(std::string_view key32, std::string_view block16);
// AES-256-CBC without padding: key 32 bytes, iv 16 bytes, data a multiple of
// 16 bytes (the caller handles any tail).
std::string AesCbcEncryptNoPad(std::string_view key32, std::string_view iv16, std::string_view data);
std::string AesCbcDecryptNoPad(std::string_view key32, std::string_view iv16, std::string_view data);

// ---- Protected strings ----------------------------------------------------
// Key = first 32 bytes of SHA-512(passphrase); IV = AES-256 of 16 zero bytes
// under that key; AES-256-CFB8 over the text's bytes; Base64. Deterministic:
// equal texts give equal protected forms.

std::string ProtectString(std::string_view text);  // under Security().protectPassphrase
std::string ProtectString(std::string_view text, std::string_view passphrase);
// The text that was protected. Throws std::invalid_argument when the text is
// not Base64 (rather than returning garbage).
std::string UnprotectString(std::string_view base64);
std::string UnprotectString(std::string_view base64, std::string_view passphrase);

std::string MachineBoundText(std::string_view text);  // under Security().machinePassphrase
std::string MachineBoundText(std::string_view text, std::string_view passphrase);

// ---- Random ---------------------------------------------------------------

// length characters drawn uniformly from A-Z, a-z, 0-9 (OpenSSL CSPRNG).
std::string RandomAlnum(size_t length);

// Overwrites a buffer that held a password, key material or plaintext (in a
// way the compiler does not remove), then empties it.
void WipeSecret(std::string& s);

// ---- Escrow and support reset ---------------------------------------------

// The mixing step: an odd-length source gets one "*"; the first half A and the
// reversed second half R are interleaved, A[i] R[i] for odd i, R[i] A[i] for
// even i (1-based). Works on bytes.
std::string MixText(std::string_view source);

// ProtectString of the mixed text ComputerName "." day monthWord (year mod
// 1000) "." password, from today's date.
std::string EscrowText(std::string_view password, const Clock& clock = DefaultClock(),
                       const MachineIdentity& identity = CurrentMachine());

// The mixed text day fixedText1 monthWord (year mod 1000) fixedText2
// agencyCode, from today's date; the support reset code is hashed from it.
std::string ResetSeed(std::string_view agencyCode, const Clock& clock = DefaultClock());

// Today's support reset code of an agency: the first 10 characters of
// PasswordHash(ResetSeed(agencyCode)).
std::string SupportResetCode(std::string_view agencyCode, const Clock& clock = DefaultClock());

}  // namespace wm
