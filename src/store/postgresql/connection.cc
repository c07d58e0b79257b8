/*
 * Wraps a libpq connection: each statement is prepared once per connection, cached by its SQL
 * text, and run with parameters and results in binary form. Run gathers all rows in one result,
 * while Each streams them one at a time to a callback. Script sends unprepared SQL such as COMMIT.
 * A failure records its SQLSTATE in failed_state_, which each of the three clears first.
 * Transaction wraps a unit of work between a begin script and COMMIT or ROLLBACK.
 */
#include "store/postgresql/connection.h"

#include <poll.h>

#include <charconv>

#include "store/postgresql/libpq_support.h"

namespace velmora::store::postgresql {
namespace {

// libpq takes a null value as SQL NULL, so the bytes of an empty value
// point here.
const char kNothing[] = "";

// The argument arrays of PQexecPrepared and PQsendQueryPrepared.
struct Arguments {
  // The arrays point into each Param's bytes, so the Params must outlive the libpq call that reads
  // them.
  explicit Arguments(const std::vector<Param>& params) {
    for (const Param& p : params) {
      values.push_back(p.data());
      lengths.push_back(p.size());
      formats.push_back(p.binary() ? 1 : 0);
    }
  }
  int count() const { return static_cast<int>(values.size()); }

  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

// Asks for every result column in binary, the form that Rows::Int and Rows::Bool decode.
constexpr int kBinaryResults = 1;

}  // namespace

Param Param::Int(std::int64_t value) {
  Param p(std::string_view(), false);
  // The integer goes as text in the Param's own buffer, with no terminator; its length is kept
  // instead, e.g. -42 gives "-42" and a size of 3.
  auto [end, ec] = std::to_chars(p.number_.data(), p.number_.data() + p.number_.size(), value);
  p.number_size_ = static_cast<int>(end - p.number_.data());
  return p;
}

Param Param::Null() {
  Param p(std::string_view(), false);
  p.null_ = true;
  return p;
}

const char* Param::data() const {
  if (null_) return nullptr;
  // A size of zero or more marks a Param made by Int.
  if (number_size_ >= 0) return number_.data();
  // An empty view may hold a null pointer, which libpq would send as NULL, so it points at
  // kNothing instead.
  return view_.empty() ? kNothing : view_.data();
}

int Param::size() const { return number_size_ >= 0 ? number_size_ : static_cast<int>(view_.size()); }

Rows::Rows(pg_result* result) : result_(result) {}
// The moved-from object is left holding null, so the result is freed once.
Rows::Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Rows& Rows::operator=(Rows&& other) noexcept {
  // Swapping hands this object's old result to `other`, whose destructor frees it.
  std::swap(result_, other.result_);
  return *this;
}
Rows::~Rows() { PQclear(result_); }

int Rows::size() const { return PQntuples(result_); }

std::int64_t Rows::Changed() const {
  // libpq gives the count as text, or "" for a command without one; n then stays 0.
  const char* changed = PQcmdTuples(result_);
  std::int64_t n = 0;
  std::from_chars(changed, changed + std::char_traits<char>::length(changed), n);
  return n;
}

bool Rows::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string_view Rows::Bytes(int row, int column) const {
  return std::string_view(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t Rows::Int(int row, int column) const {
  // Binary integers are big-endian, two, four or eight bytes long.
  std::string_view bytes = Bytes(row, column);
  std::uint64_t value = 0;
  // For example, bytes ff fe give 0xfffe, which the two-byte case turns into -2.
  for (unsigned char b : bytes) value = (value << 8) | b;
  switch (bytes.size()) {
    case 2: return static_cast<std::int16_t>(value);
    case 4: return static_cast<std::int32_t>(value);
    default: return static_cast<std::int64_t>(value);
  }
}

bool Rows::Bool(int row, int column) const {
  std::string_view bytes = Bytes(row, column);
  return !bytes.empty() && bytes[0] != 0;
}

base::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& conninfo) {
  ConnectParams params(conninfo);
  // The last argument lets a connection string or URI among the values expand into further
  // settings.
  PGconn* conn = PQconnectdbParams(params.keywords(), params.values(), 1);
  if (conn == nullptr) return base::Error(std::string(kUnavailable) + "out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    base::Error error = UnavailableError(conn);
    PQfinish(conn);
    return error;
  }
  DropNotices(conn);
  return std::unique_ptr<Connection>(new Connection(conn));
}

Connection::~Connection() { PQfinish(conn_); }

base::Error Connection::Failure(const pg_result* result) {
  // On a broken connection the error is about availability, not a statement, so no SQLSTATE is
  // kept.
  if (PQstatus(conn_) == CONNECTION_BAD) {
    failed_state_.clear();
    return UnavailableError(conn_);
  }
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  failed_state_ = state ? state : "";
  return base::Error("database: " + OneLine(primary ? primary : PQerrorMessage(conn_)));
}

base::Result<std::string> Connection::Prepared(std::string_view sql) {
  if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
  // Names come from the cache size (s1, s2, …); a failed prepare is not cached, so the next
  // attempt reuses its name.
  std::string name = "s" + std::to_string(prepared_.size() + 1);
  Rows prepared(PQprepare(conn_, name.c_str(), std::string(sql).c_str(), 0, nullptr));
  if (PQresultStatus(prepared.result_) != PGRES_COMMAND_OK) return Failure(prepared.result_);
  prepared_.emplace(std::string(sql), name);
  return name;
}

base::Result<Rows> Connection::Run(std::string_view sql, const std::vector<Param>& params) {
  failed_state_.clear();
  base::Result<std::string> name = Prepared(sql);
  if (!name.ok()) return name.error();
  Arguments args(params);
  Rows rows(PQexecPrepared(conn_, name->c_str(), args.count(), args.values.data(), args.lengths.data(),
                           args.formats.data(), kBinaryResults));
  const ExecStatusType status = PQresultStatus(rows.result_);
  // PGRES_COMMAND_OK covers statements that return no rows, such as an INSERT.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return Failure(rows.result_);
  return rows;
}

base::Status Connection::Exec(std::string_view sql, const std::vector<Param>& params) {
  base::Result<Rows> rows = Run(sql, params);
  return rows.ok() ? base::OkStatus() : base::Status(rows.error());
}

base::Status Connection::Each(std::string_view sql, const std::vector<Param>& params,
                              const std::function<base::Status(const Rows&)>& row) {
  failed_state_.clear();
  base::Result<std::string> name = Prepared(sql);
  if (!name.ok()) return name.error();
  Arguments args(params);
  if (PQsendQueryPrepared(conn_, name->c_str(), args.count(), args.values.data(), args.lengths.data(),
                          args.formats.data(), kBinaryResults) == 0) {
    // Without a result, Failure takes its message from the connection.
    return Failure(nullptr);
  }
  // Single-row mode must be set before the first result is read. Each row then arrives as
  // PGRES_SINGLE_TUPLE and is followed by a final PGRES_TUPLES_OK with no rows.
  PQsetSingleRowMode(conn_);
  // Every result is taken, also after a failure, so that the connection is
  // ready for the next statement.
  base::Status status;
  while (PGresult* result = PQgetResult(conn_)) {
    Rows rows(result);
    const ExecStatusType type = PQresultStatus(result);
    // Once an error is held, later results are only drained; the closing PGRES_TUPLES_OK carries
    // no row.
    if (!status.ok() || type == PGRES_TUPLES_OK) continue;
    status = type == PGRES_SINGLE_TUPLE ? row(rows) : base::Status(Failure(result));
  }
  return status;
}

base::Status Connection::Script(const std::string& sql) {
  failed_state_.clear();
  Rows rows(PQexec(conn_, sql.c_str()));
  if (PQresultStatus(rows.result_) != PGRES_COMMAND_OK) return Failure(rows.result_);
  return base::OkStatus();
}

bool Connection::Healthy() {
  if (PQstatus(conn_) != CONNECTION_OK) return false;
  // An idle connection has nothing to read unless the server is ending it
  // (its last words, then the end of the stream).
  pollfd p{PQsocket(conn_), POLLIN, 0};
  // A zero timeout makes poll return at once; anything readable, or an error, counts as unhealthy.
  return ::poll(&p, 1, 0) == 0;
}

base::Status Transaction(Connection& c, const std::function<base::Status(Connection&)>& work,
                         const std::string& begin) {
  base::Status status = c.Script(begin);
  if (!status.ok()) return status;
  status = work(c);
  // A commit that fails is returned as the failure of the whole transaction.
  if (status.ok()) return c.Script("COMMIT");
  // A failed rollback leaves nothing to do: the server rolls back a
  // transaction whose connection broke.
  (void)c.Script("ROLLBACK");
  return status;
}

}  // namespace velmora::store::postgresql
