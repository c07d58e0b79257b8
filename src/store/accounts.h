// Users and their access tokens. A user is known by a generated uid and a
// unique e-mail address; each may hold several tokens, kept as hashes.
#ifndef VELMORA_STORE_ACCOUNTS_H_
#define VELMORA_STORE_ACCOUNTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/sqlite.h"

namespace velmora::store {

inline constexpr const char* kUnknownUser = "unknown user";
inline constexpr const char* kUserExists = "a user with this email exists";
inline constexpr const char* kBadEmail = "invalid email";
inline constexpr const char* kUnknownToken = "unknown token";

struct User {
  std::string uid;
  std::string email;
  std::string name;
};

// Creates the user (its name defaults to the e-mail's local part) and
// returns its first token.
base::Result<std::string> AddUser(Database& db, const std::string& email, std::string name);
// Gives the user of `email` a further token and returns it.
base::Result<std::string> AddToken(Database& db, const std::string& email);
base::Result<std::vector<User>> ListUsers(Database& db);
base::Result<User> UserByEmail(Connection& c, const std::string& email);
// The owner of the token; Error(kUnknownToken) for any token not issued.
base::Result<User> UserByToken(Database& db, std::string_view token);

}  // namespace velmora::store

#endif  // VELMORA_STORE_ACCOUNTS_H_
