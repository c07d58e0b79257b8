// The DAG-PB decoder on arbitrary bytes. A node it accepts, encoded again,
// must decode to the same links (in the encoder's name order) and Data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ipfs/dag_pb.h"

using velmora::ipfs::Link;
using velmora::ipfs::PbNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  velmora::base::Result<PbNode> node = velmora::ipfs::DecodeDagPb(bytes);
  if (!node.ok()) {
    FUZZ_CHECK(node.error().message().rfind("dag-pb: ", 0) == 0);
    return 0;
  }
  std::string encoded = velmora::ipfs::EncodeDagPb(node->links, node->data);
  velmora::base::Result<PbNode> again = velmora::ipfs::DecodeDagPb(encoded);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->has_data);
  FUZZ_CHECK(again->data == node->data);
  std::vector<Link> sorted = node->links;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Link& a, const Link& b) { return a.name < b.name; });
  FUZZ_CHECK(again->links.size() == sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    FUZZ_CHECK(again->links[i].cid == sorted[i].cid);
    FUZZ_CHECK(again->links[i].name == sorted[i].name);
    FUZZ_CHECK(again->links[i].tsize == sorted[i].tsize);
  }
  return 0;
}
