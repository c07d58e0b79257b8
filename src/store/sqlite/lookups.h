// Queries that several of the SQLite store's files make inside their
// transactions.
#ifndef VELMORA_STORE_SQLITE_LOOKUPS_H_
#define VELMORA_STORE_SQLITE_LOOKUPS_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "store/dag_walk.h"
#include "store/records.h"
#include "store/sqlite/database.h"

namespace velmora::store::sqlite {

// The columns of a user, for queries that read users: "users.uid,
// users.email, users.name, users.quota", read back by UserAt.
inline constexpr const char* kUserColumns = "users.uid, users.email, users.name, users.quota";
// The user in the four columns of `row` from `first` on.
User UserAt(const Statement& row, int first);

// The user of that e-mail, found without regard to ASCII case (an exact
// match first); Error(kUnknownUser) when there is none.
base::Result<User> UserByEmail(Connection& c, const std::string& email);

// Whether `sql`, with `texts` bound to its parameters in order, gives a row.
base::Result<bool> HasRow(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts);

// Runs `sql` with `texts` bound to its parameters in order; returns how
// many rows it changed.
base::Result<std::int64_t> Change(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts);

// The walk's lookup over every stored block.
LookupBlocks StoredBlockLookup(Connection& c);
// The walk's lookup over the stored blocks that an upload request uploaded
// (`uploaded`: their CIDs' bytes, which must outlive the lookup) or a
// committed pin of the user `uid` reaches: any other block counts as missing.
LookupBlocks HeldBlockLookup(Connection& c, const std::unordered_set<std::string>& uploaded, const std::string& uid);

// The bytes of the distinct blocks that the user's committed pins and
// upload requests not yet committed hold.
base::Result<std::int64_t> UsedBytes(Connection& c, const std::string& uid);

// Deletes those of the blocks `cids` (their byte forms) that no upload
// request holds (committed or not); returns what it deleted.
struct Deleted {
  std::int64_t blocks = 0;
  std::int64_t bytes = 0;
};
base::Result<Deleted> DeleteUnheld(Connection& c, const std::vector<std::string>& cids);

// Records that the upload request `request` holds the blocks `cids` (their
// byte forms).
base::Status HoldBlocks(Connection& c, const std::string& request, std::vector<std::string_view> cids);
// Records that it holds the blocks `cids` no longer.
base::Status ReleaseBlocks(Connection& c, const std::string& request, const std::vector<std::string>& cids);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_LOOKUPS_H_
