// Upload requests, their parts and the pins their commits record.
#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

base::Result<UploadRequest> RequestById(Connection& c, const std::string& id) {
  base::Result<Statement> query = c.Prepare("SELECT id, uid, name, root FROM upload_requests WHERE id = ?");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, id).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kUnknownRequest);
  return UploadRequest{query->TextAt(0), query->TextAt(1), query->TextAt(2), query->TextAt(3)};
}

}  // namespace

base::Result<std::string> SqliteStore::OpenRequest(const std::string& uid, const std::string& name,
                                                   const std::string& root) {
  std::string id = "r_" + RandomLetters(22);
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<Statement> insert =
        c.Prepare("INSERT INTO upload_requests (id, uid, name, root, created) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, id).Text(2, uid).Text(3, name).Text(4, root).Int(5, NowSeconds()).Run();
  });
  if (!status.ok()) return status.error();
  return id;
}

base::Result<UploadRequest> SqliteStore::FindRequest(const std::string& id) {
  base::Result<UploadRequest> found = base::Error(kUnknownRequest);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    found = RequestById(c, id);
    return found.ok() || found.error().message() == kUnknownRequest ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status SqliteStore::PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<UploadRequest> request = RequestById(c, request_id);
    if (!request.ok()) return request.error();
    base::Result<Statement> insert = c.Prepare("INSERT OR IGNORE INTO blocks (cid, data) VALUES (?, ?)");
    if (!insert.ok()) return insert.error();
    for (const BlockRef& block : blocks) {
      base::Status status = insert->Blob(1, block.cid->bytes()).Blob(2, block.data).Run();
      if (!status.ok()) return status;
      insert->Reset();
    }
    return base::OkStatus();
  });
}

base::Result<CommitOutcome> SqliteStore::Commit(const std::string& request_id) {
  CommitOutcome outcome;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<UploadRequest> request = RequestById(c, request_id);
    if (!request.ok()) return request.error();
    base::Result<ipfs::Cid> root = ipfs::Cid::FromString(request->root);
    if (!root.ok()) return root.error();
    base::Result<Walked> walked = WalkDag(*root, StoredBlockLookup(c));
    if (!walked.ok()) return walked.error();
    if (walked->missing) {
      outcome.missing = walked->missing;
      return base::OkStatus();
    }
    base::Result<Statement> insert =
        c.Prepare("INSERT OR IGNORE INTO pins (request, uid, name, root, time) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, request->id)
        .Text(2, request->uid)
        .Text(3, request->name)
        .Text(4, request->root)
        .Int(5, NowSeconds())
        .Run();
  });
  if (!status.ok()) return status.error();
  return outcome;
}

base::Result<std::vector<Pin>> SqliteStore::PinsOf(const std::string& uid) {
  std::vector<Pin> pins;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query =
        c.Prepare("SELECT name, root, time FROM pins WHERE uid = ? ORDER BY time DESC, rowid DESC");
    if (!query.ok()) return query.error();
    return query->Text(1, uid).Each(
        [&](const Statement& row) { pins.push_back({row.TextAt(0), row.TextAt(1), row.IntAt(2)}); });
  });
  if (!status.ok()) return status.error();
  return pins;
}

base::Result<bool> SqliteStore::IsPinnedRoot(const std::string& root) {
  bool pinned = false;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<bool> row = HasRow(c, "SELECT 1 FROM pins WHERE root = ? LIMIT 1", {root});
    if (!row.ok()) return row.error();
    pinned = *row;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return pinned;
}

}  // namespace velmora::store::sqlite
