// Users, their tokens and quotas.
#include <ctime>

#include "store/clock.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"
#include "store/secrets.h"

namespace velmora::store::postgresql {
namespace {

// Taken by every new user: e-mail addresses are unique without regard to
// case, which no index of the table says.
constexpr std::int64_t kAccountsLock = 0x76656c6d6f726103;  // "velmora" 03

// The label a token gets without one: the day (UTC) and the first counter
// the user has not used with it.
base::Result<std::string> DefaultLabel(Connection& c, const std::string& uid, std::int64_t now) {
  // The day is taken in UTC with the thread-safe gmtime_r, so the label does not depend on the
  // server's time zone.
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  // Tries "day-1", "day-2" and so on, one query each, and returns the first label this user does
  // not hold. The loop ends only there or on a query failure.
  for (int n = 1;; ++n) {
    const std::string label = std::string(day) + "-" + std::to_string(n);
    base::Result<bool> taken =
        HasRow(c, "SELECT 1 FROM tokens WHERE uid = $1 AND label = $2", {Param::Text(uid), Param::Text(label)});
    if (!taken.ok()) return taken.error();
    if (!*taken) return label;
  }
}

// Gives the user, whose row the caller has locked, a token labelled
// `label` ("": the default); returns the label.
base::Result<std::string> InsertToken(Connection& c, const std::string& uid, const std::string& token_hash,
                                      const std::string& label) {
  // One time stamp serves both the created column and the default label's day, so the two always
  // agree.
  const std::int64_t now = NowSeconds();
  base::Result<std::string> chosen = label;
  if (label.empty()) {
    chosen = DefaultLabel(c, uid, now);
  } else {
    // An explicit label is checked against this user's tokens only, so other users may hold the
    // same label.
    base::Result<bool> taken =
        HasRow(c, "SELECT 1 FROM tokens WHERE uid = $1 AND label = $2", {Param::Text(uid), Param::Text(label)});
    if (!taken.ok()) return taken.error();
    if (*taken) return base::Error(kLabelTaken);
  }
  // chosen may carry a query failure from DefaultLabel.
  if (!chosen.ok()) return chosen.error();
  base::Status status = c.Exec("INSERT INTO tokens (hash, uid, created, label) VALUES ($1, $2, $3, $4)",
                               {Param::Bytes(token_hash), Param::Text(uid), Param::Int(now), Param::Text(*chosen)});
  if (!status.ok()) return status.error();
  return chosen;
}

}  // namespace

base::Result<std::string> PostgresStore::AddUser(const std::string& email, const std::string& name,
                                                 const std::string& token_hash) {
  base::Result<std::string> label = std::string();
  // The existence check and the insert run in one transaction, after the advisory lock, so two
  // adds of the same address cannot both pass the check.
  base::Status status = Write(
      [&](Connection& c) -> base::Status {
        // pg_advisory_xact_lock is held until the transaction ends, so new users are added one at
        // a time.
        base::Status locked = c.Exec("SELECT pg_advisory_xact_lock($1)", {Param::Int(kAccountsLock)});
        if (!locked.ok()) return locked;
        base::Result<User> existing = UserByEmail(c, email);
        if (existing.ok()) return base::Error(kUserExists);
        // Only "no such user" lets the add go on; any other error is a failure.
        if (existing.error().message() != kUnknownUser) return existing.error();
        const std::string uid = "u_" + RandomLetters(16);
        base::Status done = c.Exec("INSERT INTO users (uid, email, name, created) VALUES ($1, $2, $3, $4)",
                                   {Param::Text(uid), Param::Text(email), Param::Text(name), Param::Int(NowSeconds())});
        if (!done.ok()) return done;
        // The first token always gets a default label, which AddUser returns.
        label = InsertToken(c, uid, token_hash, "");
        return label.ok() ? base::OkStatus() : base::Status(label.error());
      },
      true);
  if (!status.ok()) return status.error();
  return label;
}

base::Result<std::string> PostgresStore::AddToken(const std::string& email, const std::string& token_hash,
                                                  const std::string& label) {
  base::Result<std::string> chosen = label;
  base::Status status = Write(
      [&](Connection& c) -> base::Status {
        // Locking the user's row keeps two concurrent AddToken calls for the same user from
        // choosing the same label.
        base::Result<User> user = UserByEmail(c, email, /*lock=*/true);
        if (!user.ok()) return user.error();
        chosen = InsertToken(c, user->uid, token_hash, label);
        return chosen.ok() ? base::OkStatus() : base::Status(chosen.error());
      },
      true);
  if (!status.ok()) return status.error();
  return chosen;
}

base::Result<std::vector<TokenInfo>> PostgresStore::ListTokens(const std::string& email) {
  std::vector<TokenInfo> tokens;
  base::Status status = Read([&](Connection& c) -> base::Status {
    base::Result<User> user = UserByEmail(c, email);
    if (!user.ok()) return user.error();
    base::Result<Rows> rows =
        c.Run("SELECT label, created, last_used FROM tokens WHERE uid = $1 ORDER BY created, seq",
              {Param::Text(user->uid)});
    if (!rows.ok()) return rows.error();
    // A NULL last_used becomes nullopt.
    for (int i = 0; i < rows->size(); ++i) tokens.push_back({rows->Text(i, 0), rows->Int(i, 1), MaybeInt(*rows, i, 2)});
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return tokens;
}

base::Status PostgresStore::RevokeToken(const std::string& email, const std::string& label) {
  return Write(
      [&](Connection& c) -> base::Status {
        base::Result<User> user = UserByEmail(c, email);
        if (!user.ok()) return user.error();
        base::Result<std::int64_t> removed = Change(c, "DELETE FROM tokens WHERE uid = $1 AND label = $2",
                                                    {Param::Text(user->uid), Param::Text(label)});
        if (!removed.ok()) return removed.error();
        // A label unknown for this user, including one already revoked, deletes no row and reports
        // kUnknownLabel.
        return *removed == 0 ? base::Status(base::Error(kUnknownLabel)) : base::OkStatus();
      },
      true);
}

base::Result<RemovedUser> PostgresStore::RemoveUser(const std::string& email) {
  RemovedUser removed;
  base::Status status = Write(
      [&](Connection& c) -> base::Status {
        // Cleared first, so the counts come only from this run of the lambda.
        removed = {};
        // The user's row, then its sites' and requests' rows: a deploy, a
        // part or a commit under way finishes first, and none starts.
        base::Result<User> user = UserByEmail(c, email, /*lock=*/true);
        if (!user.ok()) return user.error();
        const Param uid = Param::Text(user->uid);
        // FOR UPDATE locks every site and upload request of the user for the rest of the
        // transaction.
        for (const char* sql : {"SELECT 1 FROM sites WHERE owner = $1 FOR UPDATE",
                                "SELECT 1 FROM upload_requests WHERE uid = $1 FOR UPDATE"}) {
          base::Status locked = c.Exec(sql, {uid});
          if (!locked.ok()) return locked;
        }
        // Children before their parents, as the foreign keys ask.
        struct Step {
          const char* sql;
          std::int64_t* count;
        } steps[] = {
            {"DELETE FROM deploys WHERE site IN (SELECT id FROM sites WHERE owner = $1)", nullptr},
            {"DELETE FROM site_domains WHERE site IN (SELECT id FROM sites WHERE owner = $1)", nullptr},
            {"DELETE FROM sites WHERE owner = $1", &removed.sites},
            {"DELETE FROM pin_blocks WHERE pin IN (SELECT request FROM pins WHERE uid = $1)", nullptr},
            {"DELETE FROM pins WHERE uid = $1", &removed.pins},
            {"DELETE FROM request_blocks WHERE request IN (SELECT id FROM upload_requests WHERE uid = $1)", nullptr},
            {"DELETE FROM upload_requests WHERE uid = $1", nullptr},
            {"DELETE FROM tokens WHERE uid = $1", &removed.tokens},
            {"DELETE FROM users WHERE uid = $1", nullptr},
        };
        // Steps that carry a count store the rows they deleted; the removal test expects 1 token,
        // 1 site and 1 pin.
        for (const Step& step : steps) {
          base::Result<std::int64_t> changed = Change(c, step.sql, {uid});
          if (!changed.ok()) return changed.error();
          if (step.count != nullptr) *step.count = *changed;
        }
        return base::OkStatus();
      },
      true);
  if (!status.ok()) return status.error();
  return removed;
}

base::Result<User> PostgresStore::FindUser(const std::string& email) {
  base::Result<User> found = base::Error(kUnknownUser);
  base::Status status = Query([&](Connection& c) -> base::Status {
    found = UserByEmail(c, email);
    // An unknown user is not a failure of the query: the lambda succeeds and found carries
    // kUnknownUser.
    return found.ok() || found.error().message() == kUnknownUser ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Result<std::vector<UserUsage>> PostgresStore::ListUsers() {
  std::vector<UserUsage> users;
  base::Status status = Read([&](Connection& c) -> base::Status {
    base::Result<Rows> rows =
        c.Run(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY email COLLATE \"C\"");
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows->size(); ++i) users.push_back({UserAt(*rows, i, 0), 0});
    // Usage is computed with one UsedBytes query per user, inside the same read.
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

base::Status PostgresStore::SetQuota(const std::string& email, std::optional<std::int64_t> bytes) {
  return Write(
      [&](Connection& c) -> base::Status {
        base::Result<User> user = UserByEmail(c, email);
        if (!user.ok()) return user.error();
        // An empty bytes value clears the quota, as the tests expect.
        return c.Exec("UPDATE users SET quota = $1 WHERE uid = $2", {MaybeIntParam(bytes), Param::Text(user->uid)});
      },
      true);
}

base::Result<TokenOwner> PostgresStore::UserByTokenHash(std::string_view token_hash) {
  base::Result<TokenOwner> found = base::Error(kUnknownToken);
  base::Status status = Query([&](Connection& c) -> base::Status {
    // Column 0 is the stored hash, column 1 last_used, and the user's columns start at 2.
    base::Result<Rows> rows = c.Run(std::string("SELECT tokens.hash, tokens.last_used, ") + kUserColumns +
                                        " FROM tokens JOIN users USING (uid) WHERE tokens.hash = $1",
                                    {Param::Bytes(token_hash)});
    if (!rows.ok()) return rows.error();
    // The row is accepted only when SameHash confirms the stored hash.
    if (rows->size() > 0 && SameHash(rows->Bytes(0, 0), token_hash)) {
      found = TokenOwner{UserAt(*rows, 0, 2), MaybeInt(*rows, 0, 1)};
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status PostgresStore::TouchToken(std::string_view token_hash, std::int64_t time) {
  base::Status status = Query([&](Connection& c) {
    // The condition only moves last_used forward, so a smaller time leaves the row unchanged.
    return c.Exec("UPDATE tokens SET last_used = $1 WHERE hash = $2 AND (last_used IS NULL OR last_used < $1)",
                  {Param::Int(time), Param::Bytes(token_hash)});
  });
  // This process's cache of the token reads its new last use; other
  // processes record their own uses.
  if (status.ok()) generation_.fetch_add(1, std::memory_order_acq_rel);
  return status;
}

}  // namespace velmora::store::postgresql
