/*
 * Writes a DAG as one CARv1 stream through a caller's write function, pulling blocks one at a time
 * from DagWalk. It also builds single sections into a string for callers that assemble CARs in
 * memory. Both paths take the header payload from EncodeHeader, so WriteHeader and
 * AppendHeaderSection give the same bytes.
 */
#include "car/car_writer.h"

#include "car/car_format.h"
#include "car/dag_walk.h"
#include "codec/varint.h"

namespace velmora::car {
namespace {

base::Status WriteVarint(const WriteFn& write, std::uint64_t value) {
  std::string bytes;
  codec::AppendUvarint(&bytes, value);
  return write(bytes);
}

base::Status WriteHeader(const WriteFn& write, const ipfs::Cid& root) {
  const std::string payload = EncodeHeader(root);
  base::Status status = WriteVarint(write, payload.size());
  if (status) status = write(payload);
  // Only header failures get this prefix; a failed block write returns the write's own error
  // unchanged.
  if (!status) return base::Error("failed to write car header: " + status.error().message());
  return status;
}

}  // namespace

void AppendHeaderSection(std::string* out, const ipfs::Cid& root) {
  const std::string payload = EncodeHeader(root);
  codec::AppendUvarint(out, payload.size());
  out->append(payload);
}

void AppendBlockSection(std::string* out, const ipfs::Cid& cid, std::string_view data) {
  codec::AppendUvarint(out, cid.bytes().size() + data.size());
  out->append(cid.bytes());
  out->append(data);
}

base::Status WriteCar(const ipfs::BlockSource& source, const ipfs::Cid& root, const WriteFn& write) {
  if (auto s = WriteHeader(write, root); !s) return s;
  DagWalk walk(&source, root);
  while (true) {
    auto block = walk.Next();
    // An error from Next ends the stream as it is; an empty optional is the end of the walk.
    if (!block) return block.error();
    if (!*block) return base::OkStatus();
    const WalkedBlock& b = **block;
    // The length counts the CID and block bytes, e.g. 36 + 4 = 40 (0x28) for a block "data".
    if (auto s = WriteVarint(write, b.cid.bytes().size() + b.bytes.size()); !s) return s;
    if (auto s = write(b.cid.bytes()); !s) return s;
    if (auto s = write(b.bytes); !s) return s;
  }
}

base::Result<std::string> CarStream(const ipfs::BlockSource& source, const ipfs::Cid& root) {
  std::string out;
  base::Status status = WriteCar(source, root, [&out](std::string_view bytes) {
    out.append(bytes);
    return base::OkStatus();
  });
  if (!status) return status.error();
  return out;
}

}  // namespace velmora::car
