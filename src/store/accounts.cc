/*
 * Keeps users and their tokens in a database reached through the Database, Connection and
 * Statement wrappers. AddUser and AddToken each make a fresh token before opening a write, then
 * insert only its hash inside one Write call and hand the plain token back to the caller. Both
 * find the user with UserByEmail, whose kUnknownUser error they tell apart from a database failure
 * by its message. UserByToken hashes the presented token the same way and accepts a row only when
 * the stored hash matches it.
 */
#include "store/accounts.h"

#include <algorithm>

#include "store/clock.h"
#include "store/secrets.h"

namespace velmora::store {
namespace {

// Requires an '@' that is neither the first nor the last character and at most 254 bytes in all.
// Any byte at or below space, or DEL, is refused; bytes above 0x7f pass. For example "a@b" passes,
// while "@b", "a@" and "a b@c" fail.
bool ValidEmail(const std::string& email) {
  std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.size() > 254) return false;
  return std::none_of(email.begin(), email.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f; });
}

// Only the token's hash is written, with its owner's uid and the creation time, so the plain token
// never reaches the table.
base::Status InsertToken(Connection& c, const std::string& uid, const std::string& token) {
  base::Result<Statement> insert = c.Prepare("INSERT INTO tokens (hash, uid, created) VALUES (?, ?, ?)");
  if (!insert.ok()) return insert.error();
  return insert->Blob(1, TokenHash(token)).Text(2, uid).Int(3, NowSeconds()).Run();
}

}  // namespace

// When no row matches, the result is Error(kUnknownUser) rather than a failure status, so callers
// can tell "no such user" from a failed query.
base::Result<User> UserByEmail(Connection& c, const std::string& email) {
  base::Result<Statement> query = c.Prepare("SELECT uid, email, name FROM users WHERE email = ?");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, email).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kUnknownUser);
  return User{query->TextAt(0), query->TextAt(1), query->TextAt(2)};
}

base::Result<std::string> AddUser(Database& db, const std::string& email, std::string name) {
  if (!ValidEmail(email)) return base::Error(kBadEmail);
  if (name.empty()) name = email.substr(0, email.find('@'));
  // The token is made before the write, so the lambda only checks and inserts.
  std::string token = NewToken();
  base::Status status = db.Write([&](Connection& c) -> base::Status {
    base::Result<User> existing = UserByEmail(c, email);
    // An existing user refuses the add. Any error other than kUnknownUser is a database failure
    // and is passed on unchanged.
    if (existing.ok()) return base::Error(kUserExists);
    if (existing.error().message() != kUnknownUser) return existing.error();
    // The uid is "u_" followed by 16 random letters.
    std::string uid = "u_" + RandomLetters(16);
    base::Result<Statement> insert = c.Prepare("INSERT INTO users (uid, email, name, created) VALUES (?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    base::Status done = insert->Text(1, uid).Text(2, email).Text(3, name).Int(4, NowSeconds()).Run();
    if (!done.ok()) return done;
    // The user row and its first token are written in the same Write call, and the token is
    // returned only when both inserts succeeded.
    return InsertToken(c, uid, token);
  });
  if (!status.ok()) return status.error();
  return token;
}

base::Result<std::string> AddToken(Database& db, const std::string& email) {
  std::string token = NewToken();
  base::Status status = db.Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    // An unknown address ends the write with kUnknownUser from UserByEmail.
    if (!user.ok()) return user.error();
    return InsertToken(c, user->uid, token);
  });
  if (!status.ok()) return status.error();
  return token;
}

base::Result<std::vector<User>> ListUsers(Database& db) {
  std::vector<User> users;
  base::Status status = db.Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT uid, email, name FROM users ORDER BY email");
    if (!query.ok()) return query.error();
    return query->Each([&](const Statement& row) { users.push_back({row.TextAt(0), row.TextAt(1), row.TextAt(2)}); });
  });
  if (!status.ok()) return status.error();
  return users;
}

base::Result<User> UserByToken(Database& db, std::string_view token) {
  const std::string hash = TokenHash(token);
  // found starts as kUnknownToken, so a missing row or a hash that does not match yields that
  // error while the read itself still succeeds.
  base::Result<User> found = base::Error(kUnknownToken);
  base::Status status = db.Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare(
        "SELECT tokens.hash, users.uid, users.email, users.name FROM tokens JOIN users USING (uid) "
        "WHERE tokens.hash = ?");
    if (!query.ok()) return query.error();
    base::Result<bool> row = query->Blob(1, hash).Step();
    if (!row.ok()) return row.error();
    // The row is accepted only when SameHash confirms that the stored hash equals the one asked
    // for.
    if (*row && SameHash(query->BlobAt(0), hash)) {
      found = User{query->TextAt(1), query->TextAt(2), query->TextAt(3)};
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store
