// Filling an empty database with the records of another store (`copy`).
#include "store/postgresql/arrays.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"

namespace velmora::store::postgresql {
namespace {

// Each record as it stands, the small tables a row per statement, blocks
// and holds many rows per statement; the identity columns count anew, in
// the order the rows come.
class Sink final : public RecordSink {
 public:
  // Writes on the caller's connection, so the sink must not outlive it; Import uses the sink only
  // inside its transaction.
  explicit Sink(Connection& c) : c_(c) {}

  base::Status Users(const std::vector<UserRecord>& rows) override {
    return Each(rows, [this](const UserRecord& r) {
      return c_.Exec("INSERT INTO users (uid, email, name, created, quota) VALUES ($1, $2, $3, $4, $5)",
                     {Param::Text(r.uid), Param::Text(r.email), Param::Text(r.name), Param::Int(r.created),
                      MaybeIntParam(r.quota)});
    });
  }

  base::Status Tokens(const std::vector<TokenRecord>& rows) override {
    return Each(rows, [this](const TokenRecord& r) {
      return c_.Exec("INSERT INTO tokens (hash, uid, label, created, last_used) VALUES ($1, $2, $3, $4, $5)",
                     {Param::Bytes(r.hash), Param::Text(r.uid), Param::Text(r.label), Param::Int(r.created),
                      MaybeIntParam(r.last_used)});
    });
  }

  base::Status Sites(const std::vector<SiteRecord>& rows) override {
    return Each(rows, [this](const SiteRecord& r) {
      return c_.Exec(
          "INSERT INTO sites (id, name, owner, root, project, created, changed) VALUES ($1, $2, $3, $4, $5, $6, $7)",
          {Param::Text(r.id), Param::Text(r.name), Param::Text(r.owner), Param::Text(r.root), Param::Text(r.project),
           Param::Int(r.created), Param::Int(r.changed)});
    });
  }

  base::Status Domains(const std::vector<DomainRecord>& rows) override {
    return Each(rows, [this](const DomainRecord& r) {
      return c_.Exec("INSERT INTO site_domains (host, site) VALUES ($1, $2)", {Param::Text(r.host), Param::Text(r.site)});
    });
  }

  base::Status Requests(const std::vector<RequestRecord>& rows) override {
    return Each(rows, [this](const RequestRecord& r) {
      // committed is sent as the text 'true' or 'false' for the server to read into the boolean
      // column; adopted for pins and rollback for deploys are sent the same way.
      return c_.Exec(
          "INSERT INTO upload_requests (id, uid, name, root, created, last_part, committed) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7)",
          {Param::Text(r.id), Param::Text(r.uid), Param::Text(r.name), Param::Text(r.root), Param::Int(r.created),
           MaybeIntParam(r.last_part), Param::Text(r.committed ? "true" : "false")});
    });
  }

  base::Status Pins(const std::vector<PinRecord>& rows) override {
    return Each(rows, [this](const PinRecord& r) {
      return c_.Exec("INSERT INTO pins (request, uid, name, root, time, adopted) VALUES ($1, $2, $3, $4, $5, $6)",
                     {Param::Text(r.request), Param::Text(r.uid), Param::Text(r.name), Param::Text(r.root),
                      Param::Int(r.time), Param::Text(r.adopted ? "true" : "false")});
    });
  }

  base::Status Deploys(const std::vector<DeployRecord>& rows) override {
    // seq is left out, so the identity counts anew in the order the rows come; a missing uid or
    // pin becomes NULL.
    return Each(rows, [this](const DeployRecord& r) {
      return c_.Exec(
          "INSERT INTO deploys (site, root, project, time, uid, pin, rollback) VALUES ($1, $2, $3, $4, $5, $6, $7)",
          {Param::Text(r.site), Param::Text(r.root), Param::Text(r.project), Param::Int(r.time),
           r.uid ? Param::Text(*r.uid) : Param::Null(), r.pin ? Param::Text(*r.pin) : Param::Null(),
           Param::Text(r.rollback ? "true" : "false")});
    });
  }

  base::Status Blocks(const std::vector<BlockRecord>& rows) override {
    // The whole batch goes in one statement. Each column is encoded as one array, and the two
    // arrays are unnested side by side, so the i-th CID is paired with the i-th data.
    const std::string cids = ByteaArray(Column<std::string_view>(rows, &BlockRecord::cid));
    const std::string data = ByteaArray(Column<std::string_view>(rows, &BlockRecord::data));
    return c_.Exec("INSERT INTO blocks (cid, data) SELECT * FROM unnest($1::bytea[], $2::bytea[])",
                   {Param::Bytes(cids), Param::Bytes(data)});
  }

  base::Status PinBlocks(const std::vector<HoldRecord>& rows) override {
    return Holds("INSERT INTO pin_blocks (pin, cid) SELECT * FROM unnest($1::text[], $2::bytea[])", rows);
  }

  base::Status RequestBlocks(const std::vector<HoldRecord>& rows) override {
    return Holds("INSERT INTO request_blocks (request, cid) SELECT * FROM unnest($1::text[], $2::bytea[])", rows);
  }

 private:
  // Inserts one row at a time and returns the first failure; rows after it are not tried.
  template <typename Row, typename Insert>
  static base::Status Each(const std::vector<Row>& rows, const Insert& insert) {
    for (const Row& row : rows) {
      base::Status status = insert(row);
      if (!status.ok()) return status;
    }
    return base::OkStatus();
  }

  // Shared by both hold tables: holders go as a text array beside the CIDs as a bytea array, in
  // one statement for the batch, and sql names the table and its holder column.
  base::Status Holds(const char* sql, const std::vector<HoldRecord>& rows) {
    const std::string holders = TextArray(Column<std::string_view>(rows, &HoldRecord::holder));
    const std::string cids = ByteaArray(Column<std::string_view>(rows, &HoldRecord::cid));
    return c_.Exec(sql, {Param::Bytes(holders), Param::Bytes(cids)});
  }

  Connection& c_;
};

}  // namespace

// Runs the emptiness check and the whole feed in one pool transaction, and the feed's status is
// the result. Any user, upload request or block makes it kNotEmpty; other tables are not looked
// at.
base::Status PostgresStore::Import(const std::function<base::Status(RecordSink&)>& feed) {
  return pool_->Transaction([&](Connection& c) -> base::Status {
    // Returns a row only when one of the three tables has a row.
    base::Result<bool> filled = HasRow(
        c,
        "SELECT 1 WHERE EXISTS (SELECT 1 FROM users) OR EXISTS (SELECT 1 FROM upload_requests) OR "
        "EXISTS (SELECT 1 FROM blocks)",
        {});
    if (!filled.ok()) return filled.error();
    if (*filled) return base::Error(kNotEmpty);
    // feed drives the sink, and every row it passes lands in this same transaction.
    Sink sink(c);
    return feed(sink);
  });
}

}  // namespace velmora::store::postgresql
