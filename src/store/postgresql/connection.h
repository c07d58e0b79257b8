// A connection to PostgreSQL through libpq: statements prepared on first use
// and run with their parameters sent apart from the SQL (never spliced into
// it), results in binary form.
//
// Errors are values: "database: <PostgreSQL's message>" when a statement
// fails, and "database unavailable: <libpq's message>" when the server
// cannot be reached or the connection broke (store::Unavailable).
//
// Thread safety: a Connection is used by one thread at a time (the Pool
// hands each to one caller).
#ifndef VELMORA_STORE_POSTGRESQL_CONNECTION_H_
#define VELMORA_STORE_POSTGRESQL_CONNECTION_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/store.h"

struct pg_conn;
struct pg_result;

namespace velmora::store::postgresql {

// SQLSTATE codes that callers act on.
inline constexpr std::string_view kUniqueViolation = "23505";
inline constexpr std::string_view kSerializationFailure = "40001";
inline constexpr std::string_view kDeadlock = "40P01";

// One parameter of a statement. Text and bytes are not copied: they must
// stay until the statement has run.
class Param {
 public:
  static Param Text(std::string_view text) { return Param(text, false); }
  // Sent in binary form: the bytes of a bytea, or an array made by
  // arrays.h.
  static Param Bytes(std::string_view bytes) { return Param(bytes, true); }
  static Param Int(std::int64_t value);
  static Param Null();

  const char* data() const;
  int size() const;
  bool binary() const { return binary_; }

 private:
  Param(std::string_view view, bool binary) : view_(view), binary_(binary) {}

  std::string_view view_;
  std::array<char, 24> number_{};  // an Int's decimal text
  int number_size_ = -1;
  bool binary_ = false;
  bool null_ = false;
};

// The rows a statement returned, in binary form.
class Rows {
 public:
  explicit Rows(pg_result* result);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  int size() const;
  // Rows that an INSERT, UPDATE or DELETE changed.
  std::int64_t Changed() const;
  bool IsNull(int row, int column) const;
  // A text or bytea column's bytes (they live as long as this object).
  std::string_view Bytes(int row, int column) const;
  std::string Text(int row, int column) const { return std::string(Bytes(row, column)); }
  // A smallint, integer or bigint column.
  std::int64_t Int(int row, int column) const;
  bool Bool(int row, int column) const;

 private:
  friend class Connection;
  pg_result* result_;
};

class Connection {
 public:
  // Connects as `conninfo` says (a libpq connection string or URI; "" for
  // libpq's defaults and the PG* environment variables). Unless the
  // connection string or the environment says otherwise, an attempt gives
  // up after kConnectSeconds and names itself "velmora-service" to the
  // server.
  static base::Result<std::unique_ptr<Connection>> Open(const std::string& conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement with its parameters ($1, $2, …) and returns its
  // rows. The statement is prepared on this connection the first time and
  // kept for the connection's life: `sql` is one of the program's own
  // statements, never made up from input.
  base::Result<Rows> Run(std::string_view sql, const std::vector<Param>& params = {});
  // Runs one statement whose rows, if any, are not wanted.
  base::Status Exec(std::string_view sql, const std::vector<Param>& params = {});
  // Runs one statement and calls `row` with each row as it arrives, one at
  // a time, so that a large result never sits whole in memory. An error
  // from `row` ends the statement and is returned.
  base::Status Each(std::string_view sql, const std::vector<Param>& params,
                    const std::function<base::Status(const Rows&)>& row);
  // Runs statements that take no parameters, separated by semicolons (a
  // schema's changes).
  base::Status Script(const std::string& sql);

  // The SQLSTATE of the last statement when it failed ("" when it
  // succeeded, or when the connection broke instead).
  const std::string& failed_state() const { return failed_state_; }
  // Whether the connection is still usable: false once it broke, or once
  // the server has begun to close it (a restart, an administrator) while
  // it lay idle. Looks at the socket without waiting; only for a
  // connection between statements.
  bool Healthy();

 private:
  explicit Connection(pg_conn* conn) : conn_(conn) {}
  // The name of `sql`'s prepared statement, preparing it when new.
  base::Result<std::string> Prepared(std::string_view sql);
  base::Error Failure(const pg_result* result);

  pg_conn* conn_;
  std::map<std::string, std::string, std::less<>> prepared_;  // SQL text -> statement name
  std::string failed_state_;
};

inline constexpr int kConnectSeconds = 10;

// Runs `work` in a transaction begun with `begin`: committed when it
// returns ok, rolled back otherwise (its error is returned).
base::Status Transaction(Connection& c, const std::function<base::Status(Connection&)>& work,
                         const std::string& begin = "BEGIN");

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_CONNECTION_H_
