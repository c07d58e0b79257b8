// init, upload and commit.
#include "service/answers.h"
#include "service/api.h"
#include "service/part_check.h"

namespace velmora::service {

using nlohmann::json;

namespace {

// The request named `id` when it is the user's; otherwise `res` is answered
// (an unknown id and another user's id alike: 400).
std::optional<store::UploadRequest> UsersRequest(store::Store& store, const std::string& uid, const std::string& id,
                                                 server::Response& res) {
  // Upload and commit both resolve the request id here; an empty id is refused before any store
  // lookup.
  if (id.empty()) {
    Fail(res, 400, "missing request id");
    return std::nullopt;
  }
  base::Result<store::UploadRequest> request = store.FindRequest(id);
  // A failure other than an unknown id is the store's and is answered as such.
  if (!request.ok() && request.error().message() != store::kUnknownRequest) {
    StoreFailure(res, request.error());
    return std::nullopt;
  }
  // Another user's request gets the same 400 as an unknown id, so the answer does not show that
  // the id exists.
  if (!request.ok() || request->uid != uid) {
    Fail(res, 400, store::kUnknownRequest);
    return std::nullopt;
  }
  return *request;
}

}  // namespace

// Opens an upload request for a pin named `name` of root `root` and answers its id, which upload
// and commit then carry.
void Api::Init(const std::string& uid, const server::Request& req, server::Response& res) const {
  std::optional<json> body = ObjectBody(req, res);
  if (!body) return;
  std::optional<std::string> name = StringMember(*body, "name", res);
  if (!name) return;
  // The limit counts bytes of the UTF-8 text, at most 1024.
  if (name->size() > kMaxPinName) {
    return Fail(res, 400, "pin name too long (at most " + std::to_string(kMaxPinName) + " bytes)");
  }
  std::optional<std::string> root = StringMember(*body, "root", res);
  if (!root) return;
  base::Result<ipfs::Cid> cid = ipfs::Cid::FromString(*root);
  // The root must also print back as the same text, so only its canonical form is stored: a CID
  // string that parses but differs is refused.
  if (!cid.ok() || !Storable(*cid) || cid->String() != *root) return Fail(res, 400, "invalid root cid");
  base::Result<std::string> id = store_.OpenRequest(uid, *name, *root);
  if (!id.ok()) return StoreFailure(res, id.error());
  Answer(res, 200, {{"id", *id}});
}

void Api::Upload(const std::string& uid, const server::Request& req, server::Response& res) const {
  // The Content-Type must match exactly, so one with parameters is refused.
  if (req.Header("Content-Type").value_or("") != "application/car") {
    return Fail(res, 415, "the body must be application/car");
  }
  std::optional<store::UploadRequest> request = UsersRequest(store_, uid, req.Header("X-Request").value_or(""), res);
  if (!request) return;
  // A committed request takes no more parts; PutPart checks again for a commit that lands
  // meanwhile.
  if (request->committed) return Fail(res, 409, store::kRequestCommitted);
  base::Result<ipfs::Cid> root = ipfs::Cid::FromString(request->root);
  // The root was checked at Init, so a stored one that fails to parse is answered as a store
  // failure.
  if (!root.ok()) return StoreFailure(res, root.error());
  base::Result<car::Car> part = CheckPart(req.body, *root, kMaxBlock);
  if (!part.ok()) return Fail(res, 400, part.error().message());
  std::vector<store::BlockRef> blocks;
  blocks.reserve(part->blocks.size());
  // Each BlockRef points into `part`, which must outlive the PutPart call.
  for (const car::Block& block : part->blocks) blocks.push_back({&block.cid, block.data});
  // default_quota caps users without a quota of their own.
  base::Status stored = store_.PutPart(request->id, blocks, settings_.default_quota);
  if (!stored.ok()) {
    const std::string& why = stored.error().message();
    if (why == store::kRequestCommitted) return Fail(res, 409, why);
    if (why == store::kQuotaExceeded) return Fail(res, 507, why);
    if (why == store::kUnknownRequest) return Fail(res, 400, why);  // expired meanwhile
    return StoreFailure(res, stored.error());
  }
  Answer(res, 200, {{"cid", request->root}});
}

void Api::Commit(const std::string& uid, const server::Request& req, server::Response& res) const {
  std::optional<json> body = ObjectBody(req, res);
  if (!body) return;
  std::optional<std::string> id = StringMember(*body, "id", res);
  if (!id) return;
  std::optional<store::UploadRequest> request = UsersRequest(store_, uid, *id, res);
  if (!request) return;
  base::Result<store::CommitOutcome> commit = store_.Commit(request->id);
  if (!commit.ok()) return StoreFailure(res, commit.error());
  // A commit that finds a block missing answers 409 with that block's CID; success is 202.
  if (commit->missing) return Answer(res, 409, {{"error", "incomplete dag"}, {"missing", commit->missing->String()}});
  Answer(res, 202, json::object());
}

}  // namespace velmora::service
