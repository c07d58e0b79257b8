// The records of the service as the store hands them out: plain values,
// the same whichever database holds them. Times are seconds since the Unix
// epoch; CIDs are in their text form.
#ifndef VELMORA_STORE_RECORDS_H_
#define VELMORA_STORE_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipfs/cid.h"

namespace velmora::store {

struct User {
  std::string uid;
  std::string email;
  std::string name;
  std::optional<std::int64_t> quota;  // bytes; nothing: the service's default
};

// A user with the bytes of the distinct blocks that its pins and pending
// uploads hold.
struct UserUsage {
  User user;
  std::int64_t used = 0;
};

// A token as its owner and the operator see it: never the token or its hash.
struct TokenInfo {
  std::string label;
  std::int64_t created = 0;
  std::optional<std::int64_t> last_used;
};

// The owner of a token, and when the token was last used.
struct TokenOwner {
  User user;
  std::optional<std::int64_t> last_used;
};

// What the removal of a user took with it.
struct RemovedUser {
  std::int64_t tokens = 0;
  std::int64_t sites = 0;
  std::int64_t pins = 0;
};

struct Site {
  std::string id;
  std::string name;
  std::string owner_email;
  std::string root;     // "" before the first deploy
  std::string project;  // the project record of the last deploy, JSON
  // The owner's latest pin of `root` (its name and time), if any.
  std::string pin_name;
  std::int64_t pin_time = 0;
  std::vector<std::string> domains;  // the host names it is served on besides its own, sorted
};

// One entry of a site's history: a deploy by its owner, or an operator's
// rollback to the root and project record of an earlier entry.
struct HistoryEntry {
  std::int64_t time = 0;
  std::string root;
  std::string project;
  std::string by;  // the e-mail of the user who deployed; "" for a rollback
  bool rollback = false;
};

// What a site's host serves: the root and project record of the site's
// latest history entry, and the time of that entry.
struct Deployed {
  std::string root;
  std::string project;
  std::int64_t since = 0;
};

struct UploadRequest {
  std::string id;
  std::string uid;
  std::string name;
  std::string root;
  bool committed = false;
};

// A committed pin: the DAG `root` under the name its upload gave it.
struct Pin {
  std::string name;
  std::string root;
  std::int64_t time = 0;
  bool adopted = false;  // a site's history holds it, and releases it
};

// A block of an upload part, checked against its CID; `data` points into
// the part, which outlives the call that stores it.
struct BlockRef {
  const ipfs::Cid* cid;
  std::string_view data;
};

// The answer of a commit: a block of the DAG that is missing (the first,
// level by level), or nothing when the whole DAG is there and the pin is
// recorded.
struct CommitOutcome {
  std::optional<ipfs::Cid> missing;
};

// What trimming the sites' histories released.
struct Trimmed {
  std::int64_t entries = 0;
  std::int64_t pins = 0;
};

// One batch of the collector: the blocks it looked at were those after the
// cursor it was given, up to `next`.
struct CollectedBatch {
  std::int64_t blocks = 0;  // deleted
  std::int64_t bytes = 0;   // their bytes
  std::string next;         // the cursor for the next batch
  bool done = false;        // no block after `next`
};

struct StoreStats {
  std::int64_t blocks = 0;
  std::int64_t bytes = 0;          // the blocks' bytes
  std::int64_t open_requests = 0;  // upload requests not committed (nor yet expired)
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORDS_H_
