// The UnixFS decoder on arbitrary bytes. A message it accepts, encoded
// again, must decode to the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ipfs/unixfs.h"

using velmora::ipfs::UnixfsData;

namespace {

// Compares the six fields the round trip must keep: type, data, filesize, blocksizes, hash_type
// and fanout.
bool SameFields(const UnixfsData& a, const UnixfsData& b) {
  return a.type == b.type && a.data == b.data && a.filesize == b.filesize && a.blocksizes == b.blocksizes &&
         a.hash_type == b.hash_type && a.fanout == b.fanout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  velmora::base::Result<UnixfsData> message = velmora::ipfs::DecodeUnixfs(bytes);
  if (!message.ok()) {
    // A refusal must carry the decoder's "unixfs: " prefix; rfind from position 0 only tests the
    // start of the message.
    FUZZ_CHECK(message.error().message().rfind("unixfs: ", 0) == 0);
    return 0;
  }
  // The encoder's output is decoded again, so anything the encoder drops or alters fails the
  // comparison below.
  velmora::base::Result<UnixfsData> again = velmora::ipfs::DecodeUnixfs(velmora::ipfs::EncodeUnixfs(*message));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(SameFields(*again, *message));
  return 0;
}
