// Every record of a store, table by table as both stores keep them, for
// `velmora-service copy`, which moves a SQLite data directory into a
// PostgreSQL database. A store that gives its records (SqliteStore::Export)
// hands them to a RecordSink in the order below, parents before the rows
// that refer to them, each table in the order its rows were made; a store
// that takes them (PostgresStore::Import) is that sink.
#ifndef VELMORA_STORE_TRANSFER_H_
#define VELMORA_STORE_TRANSFER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::store {

// The database to copy into holds records already.
inline constexpr const char* kNotEmpty = "the database to copy into is not empty";

struct UserRecord {
  std::string uid, email, name;
  std::int64_t created = 0;
  std::optional<std::int64_t> quota;
};

struct TokenRecord {
  std::string hash;  // the token's SHA-256, 32 bytes
  std::string uid, label;
  std::int64_t created = 0;
  std::optional<std::int64_t> last_used;
};

struct SiteRecord {
  std::string id, name, owner, root, project;
  std::int64_t created = 0, changed = 0;
};

// A host name a site is served on besides its own.
struct DomainRecord {
  std::string host, site;
};

struct RequestRecord {
  std::string id, uid, name, root;
  std::int64_t created = 0;
  std::optional<std::int64_t> last_part;
  bool committed = false;
};

struct PinRecord {
  std::string request, uid, name, root;
  std::int64_t time = 0;
  bool adopted = false;
};

struct DeployRecord {
  std::string site, root, project;
  std::int64_t time = 0;
  std::optional<std::string> uid, pin;
  bool rollback = false;
};

struct BlockRecord {
  std::string cid;  // the CID's byte form
  std::string data;
};

// A block that a pin reaches or an upload request holds.
struct HoldRecord {
  std::string holder;  // the pin's or the request's id
  std::string cid;     // the CID's byte form
};

// Takes the records in this order, each kind in one or more batches:
// users, tokens, sites, domains, requests, pins, deploys, blocks, pin
// blocks, request blocks. A failure ends the transfer.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual base::Status Users(const std::vector<UserRecord>& rows) = 0;
  virtual base::Status Tokens(const std::vector<TokenRecord>& rows) = 0;
  virtual base::Status Sites(const std::vector<SiteRecord>& rows) = 0;
  virtual base::Status Domains(const std::vector<DomainRecord>& rows) = 0;
  virtual base::Status Requests(const std::vector<RequestRecord>& rows) = 0;
  virtual base::Status Pins(const std::vector<PinRecord>& rows) = 0;
  virtual base::Status Deploys(const std::vector<DeployRecord>& rows) = 0;
  virtual base::Status Blocks(const std::vector<BlockRecord>& rows) = 0;
  virtual base::Status PinBlocks(const std::vector<HoldRecord>& rows) = 0;
  virtual base::Status RequestBlocks(const std::vector<HoldRecord>& rows) = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_TRANSFER_H_
