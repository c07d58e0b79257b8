// The upload request of velmora-service on arbitrary parts: an open request
// of a user whose root is the one the part's header names (or a fixed one
// when the part has no readable header), the part sent as its body. An
// accepted part must have stored every block with exactly its bytes, each
// matching its CID; a refused one must be a 4xx with a JSON message and
// must have stored nothing.
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "car/car_reader.h"
#include "fuzz/fuzz_check.h"
#include "service/api.h"
#include "service/token_cache.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_store.h"

namespace {

using velmora::ipfs::Cid;

std::string& StoreDir() {
  static std::string dir;
  return dir;
}

// One store for the whole run, in a directory of its own under the
// temporary directory (removed at exit); each input gets a user of its own.
velmora::store::Store& TheStore() {
  static std::unique_ptr<velmora::store::Store> store = [] {
    std::string& dir = StoreDir();
    dir = (std::filesystem::temp_directory_path() / "upload_handler_fuzz.XXXXXX").string();
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(StoreDir(), ignored);
    });
    auto opened = velmora::store::sqlite::SqliteStore::Open(std::filesystem::path(dir) / "velmora.db");
    FUZZ_CHECK(opened.ok());
    return std::unique_ptr<velmora::store::Store>(std::move(*opened));
  }();
  return *store;
}

std::int64_t BlockCount(velmora::store::Store& store) {
  auto stats = store.Stats();
  FUZZ_CHECK(stats.ok());
  return stats->blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int users = 0;
  const std::string part(reinterpret_cast<const char*>(data), size);
  velmora::store::Store& store = TheStore();
  const std::string email = "fuzz" + std::to_string(++users) + "@example.org";
  const std::string token = velmora::store::NewToken();
  FUZZ_CHECK(store.AddUser(email, "", velmora::store::TokenHash(token)).ok());
  auto user = store.FindUser(email);
  FUZZ_CHECK(user.ok());

  velmora::base::Result<velmora::car::Car> read = velmora::car::ReadCar(part);
  const Cid root = read.ok() ? read->root : Cid::Sum(velmora::ipfs::kCodecRaw, "");
  auto request = store.OpenRequest(user->uid, "fuzz", root.String());
  FUZZ_CHECK(request.ok());

  velmora::server::Request req;
  req.method = "PUT";
  req.target = req.path = "/upload";
  req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/car"}, {"X-Request", *request}};
  req.body = part;
  velmora::server::Response res;
  const std::int64_t blocks_before = BlockCount(store);
  velmora::service::TokenCache tokens(store);
  velmora::service::Api(store, tokens, velmora::service::ApiSettings{}).Handle(req, res);

  nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(answer.is_object());
  if (res.status != 200) {
    FUZZ_CHECK(res.status >= 400 && res.status < 500);
    FUZZ_CHECK(answer.contains("error") && answer["error"].is_string());
    FUZZ_CHECK(BlockCount(store) == blocks_before);
    return 0;
  }
  FUZZ_CHECK(read.ok());
  FUZZ_CHECK(answer.value("cid", "") == root.String());
  for (const velmora::car::Block& block : read->blocks) {
    auto stored = store.Get(block.cid);
    FUZZ_CHECK(stored.ok());
    FUZZ_CHECK(*stored == block.data);
    FUZZ_CHECK(Cid::Sum(block.cid.codec(), *stored).digest() == block.cid.digest());
  }
  return 0;
}
