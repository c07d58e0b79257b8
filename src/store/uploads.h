// Upload requests (opened by init, named by the X-Request of each part) and
// the pins that a successful commit records.
#ifndef VELMORA_STORE_UPLOADS_H_
#define VELMORA_STORE_UPLOADS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/sqlite.h"

namespace velmora::store {

inline constexpr const char* kUnknownRequest = "unknown request id";

struct UploadRequest {
  std::string id;
  std::string uid;
  std::string name;
  std::string root;
};

struct Pin {
  std::string request;
  std::string name;
  std::string root;
  std::int64_t time = 0;
};

// Opens a request of the user for the DAG `root`; returns its fresh id.
base::Result<std::string> OpenRequest(Database& db, const std::string& uid, const std::string& name,
                                      const std::string& root);
// The request of that id, Error(kUnknownRequest) when there is none.
base::Result<UploadRequest> FindRequest(Database& db, const std::string& id);
// Records the pin of a request whose DAG is stored; a second call for the
// same request changes nothing.
base::Status RecordPin(Database& db, const UploadRequest& request);
// The user's pins, oldest first.
base::Result<std::vector<Pin>> PinsOf(Database& db, const std::string& uid);
// Whether any user has a pin of `root` (CID text).
base::Result<bool> IsPinnedRoot(Database& db, const std::string& root);

}  // namespace velmora::store

#endif  // VELMORA_STORE_UPLOADS_H_
