// Access tokens and random identifiers. A token is "vm_" and 22 letters and
// digits drawn from the system's cryptographic random source; the database
// keeps only its SHA-256, and hashes are compared in constant time.
#ifndef VELMORA_STORE_SECRETS_H_
#define VELMORA_STORE_SECRETS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::store {

inline constexpr std::string_view kTokenPrefix = "vm_";
inline constexpr std::size_t kTokenLetters = 22;

// `n` letters and digits, uniformly drawn from a cryptographic source.
std::string RandomLetters(std::size_t n);

std::string NewToken();

// The 32 bytes of SHA-256 of the token.
std::string TokenHash(std::string_view token);

// Whether two hashes are equal, in time that depends only on their length.
bool SameHash(std::string_view a, std::string_view b);

}  // namespace velmora::store

#endif  // VELMORA_STORE_SECRETS_H_
