/*
 * Keeps upload requests and pins as rows of two tables, reached through the Database's Write and
 * Read callbacks. OpenRequest inserts a request under a random id, and FindRequest reads it back.
 * RecordPin copies a request's fields into a pin row. IsPinnedRoot asks whether any pin carries a
 * given root.
 */
#include "store/uploads.h"

#include "store/clock.h"
#include "store/secrets.h"

namespace velmora::store {

base::Result<std::string> OpenRequest(Database& db, const std::string& uid, const std::string& name,
                                      const std::string& root) {
  // The id is made before the write so that the insert and the returned value share it.
  std::string id = "r_" + RandomLetters(22);
  base::Status status = db.Write([&](Connection& c) -> base::Status {
    base::Result<Statement> insert =
        c.Prepare("INSERT INTO upload_requests (id, uid, name, root, created) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, id).Text(2, uid).Text(3, name).Text(4, root).Int(5, NowSeconds()).Run();
  });
  if (!status.ok()) return status.error();
  return id;
}

base::Result<UploadRequest> FindRequest(Database& db, const std::string& id) {
  // Starts as the unknown-request error and stays so when the query yields no row; that is how a
  // missing id is reported.
  base::Result<UploadRequest> found = base::Error(kUnknownRequest);
  base::Status status = db.Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT id, uid, name, root FROM upload_requests WHERE id = ?");
    if (!query.ok()) return query.error();
    // Each row overwrites found, so with several rows for one id the last one wins.
    return query->Text(1, id).Each([&](const Statement& row) {
      found = UploadRequest{row.TextAt(0), row.TextAt(1), row.TextAt(2), row.TextAt(3)};
    });
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status RecordPin(Database& db, const UploadRequest& request) {
  return db.Write([&](Connection& c) -> base::Status {
    // OR IGNORE drops a row that breaks a table constraint instead of failing, which lets a
    // repeated call for the same request change nothing.
    base::Result<Statement> insert = c.Prepare(
        "INSERT OR IGNORE INTO pins (request, uid, name, root, time) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, request.id)
        .Text(2, request.uid)
        .Text(3, request.name)
        .Text(4, request.root)
        .Int(5, NowSeconds())
        .Run();
  });
}

base::Result<bool> IsPinnedRoot(Database& db, const std::string& root) {
  bool pinned = false;
  base::Status status = db.Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT 1 FROM pins WHERE root = ? LIMIT 1");
    if (!query.ok()) return query.error();
    // Step reports whether a row came back; LIMIT 1 stops at the first pin of the root.
    base::Result<bool> row = query->Text(1, root).Step();
    if (!row.ok()) return row.error();
    pinned = *row;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return pinned;
}

}  // namespace velmora::store
