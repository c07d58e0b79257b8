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
};

// One deploy in a site's history.
struct HistoryEntry {
  std::int64_t time = 0;
  std::string root;
};

// What a site's host serves: the root and project record of its last deploy.
struct Deployed {
  std::string root;
  std::string project;
};

struct UploadRequest {
  std::string id;
  std::string uid;
  std::string name;
  std::string root;
};

// A committed pin: the DAG `root` under the name its upload gave it.
struct Pin {
  std::string name;
  std::string root;
  std::int64_t time = 0;
};

// A block of an upload part, checked against its CID; `data` points into
// the part, which outlives the call that stores it.
struct BlockRef {
  const ipfs::Cid* cid;
  std::string_view data;
};

// The answer of a commit: the first block of the DAG that is not stored,
// or nothing when the whole DAG is and the pin is recorded.
struct CommitOutcome {
  std::optional<ipfs::Cid> missing;
};

struct StoreStats {
  std::int64_t blocks = 0;
  std::int64_t bytes = 0;  // the blocks' bytes
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORDS_H_
