// Keys derived from a secret for check values that are stored and compared
// but never read back: PBKDF2 with HMAC-SHA-256 (nettle).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// `length` bytes derived from the secret and the salt in `iterations` rounds
// (at least 1).
std::string Pbkdf2Sha256(std::string_view secret, std::string_view salt, unsigned iterations, size_t length);

}  // namespace plat
