// The upload request of velmora-service on arbitrary parts: an open request
// of a user whose root is the one the part's header names (or a fixed one
// when the part has no readable header), the part sent as its body. An
// accepted part must have stored every block with exactly its bytes, each
// matching its CID; a refused one must be a 4xx with a JSON message and
// must have stored nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "car/car_reader.h"
#include "fuzz/fuzz_check.h"
#include "service/api.h"
#include "store/accounts.h"
#include "store/stored_blocks.h"
#include "store/uploads.h"

namespace {

using velmora::ipfs::Cid;

std::int64_t BlockCount(velmora::store::Database& db) {
  std::int64_t count = -1;
  velmora::base::Status status = db.Read([&](velmora::store::Connection& c) -> velmora::base::Status {
    auto query = c.Prepare("SELECT count(*) FROM blocks");
    if (!query.ok()) return query.error();
    return query->Each([&](const velmora::store::Statement& row) { count = row.IntAt(0); });
  });
  FUZZ_CHECK(status.ok());
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string part(reinterpret_cast<const char*>(data), size);
  auto opened = velmora::store::Database::Open(":memory:");
  FUZZ_CHECK(opened.ok());
  velmora::store::Database& db = **opened;
  auto token = velmora::store::AddUser(db, "fuzz@example.org", "");
  FUZZ_CHECK(token.ok());
  auto user = velmora::store::UserByToken(db, *token);
  FUZZ_CHECK(user.ok());

  velmora::base::Result<velmora::car::Car> read = velmora::car::ReadCar(part);
  const Cid root = read.ok() ? read->root : Cid::Sum(velmora::ipfs::kCodecRaw, "");
  auto request = velmora::store::OpenRequest(db, user->uid, "fuzz", root.String());
  FUZZ_CHECK(request.ok());

  velmora::server::Request req;
  req.method = "PUT";
  req.target = req.path = "/upload";
  req.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/car"}, {"X-Request", *request}};
  req.body = part;
  velmora::server::Response res;
  velmora::service::Api(db).Handle(req, res);

  nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(answer.is_object());
  if (res.status != 200) {
    FUZZ_CHECK(res.status >= 400 && res.status < 500);
    FUZZ_CHECK(answer.contains("error") && answer["error"].is_string());
    FUZZ_CHECK(BlockCount(db) == 0);
    return 0;
  }
  FUZZ_CHECK(read.ok());
  FUZZ_CHECK(answer.value("cid", "") == root.String());
  velmora::store::StoredBlocks blocks(db);
  for (const velmora::car::Block& block : read->blocks) {
    auto stored = blocks.Get(block.cid);
    FUZZ_CHECK(stored.ok());
    FUZZ_CHECK(*stored == block.data);
    FUZZ_CHECK(Cid::Sum(block.cid.codec(), *stored).digest() == block.cid.digest());
  }
  return 0;
}
