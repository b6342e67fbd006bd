/*
 * Derives keys with nettle's PBKDF2 over HMAC-SHA-256 into a byte string of the requested length.
 */
#include "platform/key_derivation.h"

#include <nettle/pbkdf2.h>

#include <algorithm>
#include <cstdint>

namespace plat {

std::string Pbkdf2Sha256(std::string_view secret, std::string_view salt, unsigned iterations, size_t length) {
  std::string out(length, '\0');
  // A zero length gives the empty string without calling nettle.
  if (length == 0) return out;
  // An iteration count of 0 is raised to 1.
  pbkdf2_hmac_sha256(secret.size(), reinterpret_cast<const uint8_t*>(secret.data()), std::max(1u, iterations),
                     salt.size(), reinterpret_cast<const uint8_t*>(salt.data()), length,
                     reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace plat
