// Upload requests (opened by init, named by the X-Request of each part) and
// the pins that a successful commit records.
#ifndef VELMORA_STORE_UPLOADS_H_
#define VELMORA_STORE_UPLOADS_H_

#include <string>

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

// Opens a request of the user for the DAG `root`; returns its fresh id.
base::Result<std::string> OpenRequest(Database& db, const std::string& uid, const std::string& name,
                                      const std::string& root);
// The request of that id, Error(kUnknownRequest) when there is none.
base::Result<UploadRequest> FindRequest(Database& db, const std::string& id);
// Records the pin of a request whose DAG is stored; a second call for the
// same request changes nothing.
base::Status RecordPin(Database& db, const UploadRequest& request);
// Whether any user has a pin of `root` (CID text).
base::Result<bool> IsPinnedRoot(Database& db, const std::string& root);

}  // namespace velmora::store

#endif  // VELMORA_STORE_UPLOADS_H_
