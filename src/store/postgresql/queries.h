// Queries that several of the PostgreSQL store's files make inside their
// transactions.
#ifndef VELMORA_STORE_POSTGRESQL_QUERIES_H_
#define VELMORA_STORE_POSTGRESQL_QUERIES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/dag_walk.h"
#include "store/postgresql/blocks.h"
#include "store/postgresql/connection.h"
#include "store/records.h"

namespace velmora::store::postgresql {

// The columns of a user, for queries that read users, read back by UserAt.
inline constexpr const char* kUserColumns = "users.uid, users.email, users.name, users.quota";
// The user in the four columns of `rows`' row `row` from `first` on.
User UserAt(const Rows& rows, int row, int first);
// A nullable bigint column.
std::optional<std::int64_t> MaybeInt(const Rows& rows, int row, int column);
// A bigint parameter, or NULL for nothing.
Param MaybeIntParam(const std::optional<std::int64_t>& value);

// The user of that e-mail, found without regard to ASCII case (an exact
// match first); Error(kUnknownUser) when there is none. With `lock`, the
// user's row is locked until the transaction ends: rows that refer to the
// user wait meanwhile.
base::Result<User> UserByEmail(Connection& c, const std::string& email, bool lock = false);

// Whether `sql` with `params` gives a row.
base::Result<bool> HasRow(Connection& c, std::string_view sql, const std::vector<Param>& params);
// Runs `sql` with `params`; returns how many rows it changed.
base::Result<std::int64_t> Change(Connection& c, std::string_view sql, const std::vector<Param>& params);

// Looks a batch of blocks up, as FindBlocks does (the caller decides which
// blocks count as stored).
using FindBatch = std::function<base::Status(const std::vector<WantedBlock>&, const FoundBlock&)>;
// The walk's lookup through `find`, kLookupBatch blocks per call; the bytes
// asked for are those of the dag-pb nodes only (whose links lead on), never
// those of the leaves.
LookupBlocks BatchedLookup(FindBatch find);
inline constexpr std::size_t kLookupBatch = 1000;

// The walk's lookup over every stored block.
LookupBlocks StoredBlockLookup(Connection& c);
// The walk's lookup over the stored blocks that the upload request
// `request_id` uploaded or a committed pin of the user `uid` reaches: any
// other block counts as missing.
LookupBlocks HeldBlockLookup(Connection& c, const std::string& request_id, const std::string& uid);

// The bytes of the distinct blocks that the user's committed pins and
// upload requests not yet committed hold.
base::Result<std::int64_t> UsedBytes(Connection& c, const std::string& uid);

// Deletes those of the blocks `cids` (their byte forms) that no committed
// pin reaches and no upload request holds, leaving alone any that another
// transaction has locked (it is about to hold them; the collector looks
// again later); returns what it deleted.
struct Deleted {
  std::int64_t blocks = 0;
  std::int64_t bytes = 0;
};
base::Result<Deleted> DeleteUnheld(Connection& c, const std::vector<std::string>& cids);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_QUERIES_H_
