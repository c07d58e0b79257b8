// Users and their tokens.
#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

base::Status InsertToken(Connection& c, const std::string& uid, const std::string& token_hash) {
  base::Result<Statement> insert = c.Prepare("INSERT INTO tokens (hash, uid, created) VALUES (?, ?, ?)");
  if (!insert.ok()) return insert.error();
  return insert->Blob(1, token_hash).Text(2, uid).Int(3, NowSeconds()).Run();
}

}  // namespace

base::Status SqliteStore::AddUser(const std::string& email, const std::string& name, const std::string& token_hash) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> existing = UserByEmail(c, email);
    if (existing.ok()) return base::Error(kUserExists);
    if (existing.error().message() != kUnknownUser) return existing.error();
    std::string uid = "u_" + RandomLetters(16);
    base::Result<Statement> insert = c.Prepare("INSERT INTO users (uid, email, name, created) VALUES (?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    base::Status done = insert->Text(1, uid).Text(2, email).Text(3, name).Int(4, NowSeconds()).Run();
    if (!done.ok()) return done;
    return InsertToken(c, uid, token_hash);
  });
}

base::Status SqliteStore::AddToken(const std::string& email, const std::string& token_hash) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    return InsertToken(c, user->uid, token_hash);
  });
}

base::Result<User> SqliteStore::FindUser(const std::string& email) {
  base::Result<User> found = base::Error(kUnknownUser);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    found = UserByEmail(c, email);
    return found.ok() || found.error().message() == kUnknownUser ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Result<std::vector<User>> SqliteStore::ListUsers() {
  std::vector<User> users;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT uid, email, name FROM users ORDER BY email");
    if (!query.ok()) return query.error();
    return query->Each([&](const Statement& row) { users.push_back({row.TextAt(0), row.TextAt(1), row.TextAt(2)}); });
  });
  if (!status.ok()) return status.error();
  return users;
}

base::Result<User> SqliteStore::UserByTokenHash(std::string_view token_hash) {
  base::Result<User> found = base::Error(kUnknownToken);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare(
        "SELECT tokens.hash, users.uid, users.email, users.name FROM tokens JOIN users USING (uid) "
        "WHERE tokens.hash = ?");
    if (!query.ok()) return query.error();
    base::Result<bool> row = query->Blob(1, token_hash).Step();
    if (!row.ok()) return row.error();
    if (*row && SameHash(query->BlobAt(0), token_hash)) {
      found = User{query->TextAt(1), query->TextAt(2), query->TextAt(3)};
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::sqlite
