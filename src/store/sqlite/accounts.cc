// Users, their tokens and quotas.
#include <ctime>

#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// The label a token gets without one: the day (UTC) and the first counter
// the user has not used with it.
base::Result<std::string> DefaultLabel(Connection& c, const std::string& uid, std::int64_t now) {
  // Converts the Unix seconds to a UTC calendar date, so the prefix depends on the UTC day and not
  // on the server's time zone.
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  // Tries counters from 1 upward and stops at the first label this user does not already have. For
  // example, if the user already has <day>-1 and <day>-2, this returns <day>-3. Labels belonging
  // to other users don't matter, because the lookup filters on uid.
  for (int n = 1;; ++n) {
    const std::string label = std::string(day) + "-" + std::to_string(n);
    base::Result<bool> taken = HasRow(c, "SELECT 1 FROM tokens WHERE uid = ? AND label = ?", {uid, label});
    // A failed lookup ends the search with that error rather than skipping the label.
    if (!taken.ok()) return taken.error();
    if (!*taken) return label;
  }
}

// Gives the user a token labelled `label` ("": the default); returns the label.
base::Result<std::string> InsertToken(Connection& c, const std::string& uid, const std::string& token_hash,
                                      const std::string& label) {
  const std::int64_t now = NowSeconds();
  // Starts out as the caller's label. It is replaced only when the label is empty, so one variable
  // carries either the default label or its error on to the shared check after the branch.
  base::Result<std::string> chosen = label;
  if (label.empty()) {
    chosen = DefaultLabel(c, uid, now);
  } else {
    base::Result<bool> taken = HasRow(c, "SELECT 1 FROM tokens WHERE uid = ? AND label = ?", {uid, label});
    if (!taken.ok()) return taken.error();
    // An explicit label that this user already has is rejected with kLabelTaken. The caller must
    // choose another label; none is made up for them.
    if (*taken) return base::Error(kLabelTaken);
  }
  if (!chosen.ok()) return chosen.error();
  base::Result<Statement> insert = c.Prepare("INSERT INTO tokens (hash, uid, created, label) VALUES (?, ?, ?, ?)");
  if (!insert.ok()) return insert.error();
  // The same `now` is stored as created and was used for the default label's day, so the two
  // always agree.
  base::Status status = insert->Blob(1, token_hash).Text(2, uid).Int(3, now).Text(4, *chosen).Run();
  if (!status.ok()) return status.error();
  // Returns the label actually stored, so callers that passed an empty label learn the generated
  // one.
  return chosen;
}

}  // namespace

base::Result<std::string> SqliteStore::AddUser(const std::string& email, const std::string& name,
                                               const std::string& token_hash) {
  // Set inside the write callback and returned after it. It holds the first token's label once the
  // user row and the token have both been inserted.
  base::Result<std::string> label = std::string();
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> existing = UserByEmail(c, email);
    // An existing user with this email is a conflict, and nothing is written.
    if (existing.ok()) return base::Error(kUserExists);
    // Only kUnknownUser means the email is free. Any other lookup failure is returned as it
    // stands.
    if (existing.error().message() != kUnknownUser) return existing.error();
    std::string uid = "u_" + RandomLetters(16);
    base::Result<Statement> insert = c.Prepare("INSERT INTO users (uid, email, name, created) VALUES (?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    base::Status done = insert->Text(1, uid).Text(2, email).Text(3, name).Int(4, NowSeconds()).Run();
    if (!done.ok()) return done;
    // Every new user gets one token straight away, under the default label.
    label = InsertToken(c, uid, token_hash, "");
    return label.ok() ? base::OkStatus() : base::Status(label.error());
  });
  if (!status.ok()) return status.error();
  return label;
}

base::Result<std::string> SqliteStore::AddToken(const std::string& email, const std::string& token_hash,
                                                const std::string& label) {
  // Filled by InsertToken inside the write, with the stored label or its error. That is why the
  // callback's status and this result agree.
  base::Result<std::string> chosen = label;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    chosen = InsertToken(c, user->uid, token_hash, label);
    return chosen.ok() ? base::OkStatus() : base::Status(chosen.error());
  });
  if (!status.ok()) return status.error();
  return chosen;
}

base::Result<std::vector<TokenInfo>> SqliteStore::ListTokens(const std::string& email) {
  std::vector<TokenInfo> tokens;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    base::Result<Statement> query =
        c.Prepare("SELECT label, created, last_used FROM tokens WHERE uid = ? ORDER BY created, rowid");
    if (!query.ok()) return query.error();
    return query->Text(1, user->uid).Each([&](const Statement& row) {
      // last_used stays empty for a token that has never been touched, which is why it is read as
      // an optional.
      tokens.push_back({row.TextAt(0), row.IntAt(1), row.MaybeIntAt(2)});
    });
  });
  if (!status.ok()) return status.error();
  return tokens;
}

base::Status SqliteStore::RevokeToken(const std::string& email, const std::string& label) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    base::Result<std::int64_t> removed = Change(c, "DELETE FROM tokens WHERE uid = ? AND label = ?", {user->uid, label});
    if (!removed.ok()) return removed.error();
    // Deleting zero rows means this user has no token with that label, reported as kUnknownLabel.
    // Another user's token with the same label is never removed.
    return *removed == 0 ? base::Status(base::Error(kUnknownLabel)) : base::OkStatus();
  });
}

base::Result<RemovedUser> SqliteStore::RemoveUser(const std::string& email) {
  // Only sites, pins and tokens are counted. Steps whose count pointer is null run without being
  // recorded.
  RemovedUser removed;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    // Children before their parents, as the foreign keys ask.
    struct Step {
      const char* sql;
      std::int64_t* count;
    } steps[] = {
        {"DELETE FROM deploys WHERE site IN (SELECT id FROM sites WHERE owner = ?)", nullptr},
        {"DELETE FROM site_domains WHERE site IN (SELECT id FROM sites WHERE owner = ?)", nullptr},
        {"DELETE FROM sites WHERE owner = ?", &removed.sites},
        {"DELETE FROM held_blocks WHERE request IN (SELECT id FROM upload_requests WHERE uid = ?)", nullptr},
        {"DELETE FROM pins WHERE uid = ?", &removed.pins},
        {"DELETE FROM upload_requests WHERE uid = ?", nullptr},
        {"DELETE FROM tokens WHERE uid = ?", &removed.tokens},
        {"DELETE FROM users WHERE uid = ?", nullptr},
    };
    for (const Step& step : steps) {
      base::Result<std::int64_t> changed = Change(c, step.sql, {user->uid});
      if (!changed.ok()) return changed.error();
      // Change's result is the number of rows that statement deleted, stored into the field that
      // step points to.
      if (step.count != nullptr) *step.count = *changed;
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return removed;
}

base::Result<User> SqliteStore::FindUser(const std::string& email) {
  base::Result<User> found = base::Error(kUnknownUser);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    found = UserByEmail(c, email);
    // An unknown email is not a failure of the read. The kUnknownUser error travels back in
    // `found`, while real database errors fail the status.
    return found.ok() || found.error().message() == kUnknownUser ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Result<std::vector<UserUsage>> SqliteStore::ListUsers() {
  std::vector<UserUsage> users;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY email");
    if (!query.ok()) return query.error();
    // All users are listed first with usage 0, and their bytes are filled in afterwards, one
    // UsedBytes query per user within the same read.
    base::Status listed = query->Each([&](const Statement& row) { users.push_back({UserAt(row, 0), 0}); });
    if (!listed.ok()) return listed;
    for (UserUsage& user : users) {
      base::Result<std::int64_t> used = UsedBytes(c, user.user.uid);
      if (!used.ok()) return used.error();
      user.used = *used;
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return users;
}

base::Status SqliteStore::SetQuota(const std::string& email, std::optional<std::int64_t> bytes) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    base::Result<Statement> update = c.Prepare("UPDATE users SET quota = ? WHERE uid = ?");
    if (!update.ok()) return update.error();
    // An empty `bytes` binds NULL to quota; otherwise the given number of bytes is stored.
    return update->MaybeInt(1, bytes).Text(2, user->uid).Run();
  });
}

base::Result<TokenOwner> SqliteStore::UserByTokenHash(std::string_view token_hash) {
  base::Result<TokenOwner> found = base::Error(kUnknownToken);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    // Columns 0 and 1 are the hash and last_used, so the user's columns start at index 2, as
    // UserAt is told below.
    base::Result<Statement> query = c.Prepare(std::string("SELECT tokens.hash, tokens.last_used, ") + kUserColumns +
                                              " FROM tokens JOIN users USING (uid) WHERE tokens.hash = ?");
    if (!query.ok()) return query.error();
    base::Result<bool> row = query->Blob(1, token_hash).Step();
    if (!row.ok()) return row.error();
    // The row is accepted only if SameHash also matches the stored hash against the one asked for.
    // With no row, or no match, `found` keeps kUnknownToken and the read still succeeds.
    if (*row && SameHash(query->BlobAt(0), token_hash)) found = TokenOwner{UserAt(*query, 2), query->MaybeIntAt(1)};
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status SqliteStore::TouchToken(std::string_view token_hash, std::int64_t time) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<Statement> update =
        c.Prepare("UPDATE tokens SET last_used = ?1 WHERE hash = ?2 AND (last_used IS NULL OR last_used < ?1)");
    if (!update.ok()) return update.error();
    return update->Int(1, time).Blob(2, token_hash).Run();
  });
}

}  // namespace velmora::store::sqlite
