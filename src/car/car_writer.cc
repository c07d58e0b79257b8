#include "car/car_writer.h"

#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

#include "car/car_format.h"
#include "codec/varint.h"

namespace velmora::car {
namespace {

// One node of the depth-first walk whose links are still being visited.
struct Frame {
  std::vector<ipfs::Link> links;
  std::size_t next = 0;
};

base::Status WriteVarint(const WriteFn& write, std::uint64_t value) {
  std::string bytes;
  codec::AppendUvarint(&bytes, value);
  return write(bytes);
}

base::Status WriteHeader(const WriteFn& write, const ipfs::Cid& root) {
  const std::string payload = EncodeHeader(root);
  base::Status status = WriteVarint(write, payload.size());
  if (status) status = write(payload);
  if (!status) return base::Error("failed to write car header: " + status.error().message());
  return status;
}

// Writes the block's section and returns its links.
base::Result<std::vector<ipfs::Link>> WriteBlock(const ipfs::BlockStore& store, const ipfs::Cid& cid,
                                                 const WriteFn& write) {
  auto data = store.Get(cid);
  if (!data) return data.error();
  if (auto s = WriteVarint(write, cid.bytes().size() + data->size()); !s) return s.error();
  if (auto s = write(cid.bytes()); !s) return s.error();
  if (auto s = write(*data); !s) return s.error();
  return store.Links(cid);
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

base::Status WriteCar(const ipfs::BlockStore& store, const ipfs::Cid& root, const WriteFn& write) {
  if (auto s = WriteHeader(write, root); !s) return s;
  std::unordered_set<ipfs::Cid, ipfs::CidHash> visited{root};
  auto root_links = WriteBlock(store, root, write);
  if (!root_links) return root_links.error();
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(root_links).value()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.links.size()) {
      stack.pop_back();
      continue;
    }
    const ipfs::Cid cid = top.links[top.next++].cid;
    if (!visited.insert(cid).second) continue;
    auto links = WriteBlock(store, cid, write);
    if (!links) return links.error();
    if (!links->empty()) stack.push_back(Frame{std::move(links).value()});
  }
  return base::OkStatus();
}

base::Result<std::string> CarStream(const ipfs::BlockStore& store, const ipfs::Cid& root) {
  std::string out;
  base::Status status = WriteCar(store, root, [&out](std::string_view bytes) {
    out.append(bytes);
    return base::OkStatus();
  });
  if (!status) return status.error();
  return out;
}

}  // namespace velmora::car
