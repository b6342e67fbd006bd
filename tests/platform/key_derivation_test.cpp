// PBKDF2-HMAC-SHA-256 against the published test vectors.
#include "platform/key_derivation.h"

#include <gtest/gtest.h>

namespace {

// Spells each byte as two lowercase hex digits, high nibble first, so 0x0f becomes 0f and a
// 32-byte key becomes 64 characters.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) r += std::string{d[c >> 4], d[c & 15]};
  return r;
}

TEST(KeyDerivation, Pbkdf2Sha256MatchesTheKnownVectors) {
  struct Case {
    const char* secret;
    const char* salt;
    unsigned iterations;
    const char* hex;
  };
  for (const Case& c : {Case{"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
                        Case{"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"}})
    EXPECT_EQ(Hex(plat::Pbkdf2Sha256(c.secret, c.salt, c.iterations, 32)), c.hex) << c.iterations;
  // Asking for 8 bytes must give the first 8 of the 32-byte result, so a shorter key is a prefix
  // and not a different derivation.
  EXPECT_EQ(plat::Pbkdf2Sha256("password", "salt", 2, 8), plat::Pbkdf2Sha256("password", "salt", 2, 32).substr(0, 8));
}

}  // namespace
