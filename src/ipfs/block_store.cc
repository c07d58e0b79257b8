/*
 * Holds one pin's blocks in a map from CID to entry under one mutex, each entry being either
 * inline bytes or a file range. Put and PutFileRef add entries, and the first entry for a CID is
 * kept. Get, Size and Links copy what they need under the lock, then read, hash or decode outside
 * it. Get records the first leaf whose file cannot be given again, and stale_file reports it.
 */
#include "ipfs/block_store.h"

#include "ipfs/dag_pb.h"
#include "platform/input_file.h"

namespace velmora::ipfs {

void BlockStore::Put(const Cid& cid, std::string bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // The first Put for a CID wins; later bytes are dropped, even if they differ.
  if (blocks_.count(cid) != 0) return;
  Entry entry;
  entry.bytes = std::move(bytes);
  blocks_.emplace(cid, std::move(entry));
}

void BlockStore::PutFileRef(const Cid& cid, std::shared_ptr<const std::string> path,
                            std::uint64_t offset, std::uint32_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  if (blocks_.count(cid) != 0) return;
  Entry entry;
  entry.ref = FileRef{std::move(path), offset, length};
  blocks_.emplace(cid, std::move(entry));
}

bool BlockStore::Has(const Cid& cid) const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.count(cid) != 0;
}

base::Result<std::string> BlockStore::Get(const Cid& cid) const {
  FileRef ref;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(cid);
    if (it == blocks_.end()) return base::Error(kNotFound);
    if (!it->second.ref.path) return it->second.bytes;
    ref = it->second.ref;
  }
  // The range is read after the lock is dropped, so other calls go on during file I/O; ref shares
  // the path pointer, which keeps the path alive.
  auto bytes = platform::ReadFileRange(*ref.path, ref.offset, ref.length);
  if (!bytes.ok()) {
    KeepStale({*ref.path, false});
    return bytes.error();
  }
  // The bytes are rehashed under the CID's own codec. A file shortened before the range reads back
  // short rather than failing, so it ends here as a mismatch.
  const Cid actual = Cid::Sum(cid.codec(), *bytes);
  if (!(actual == cid)) {
    KeepStale({*ref.path, true});
    return base::Error("mismatch in content integrity, name: " + cid.String() +
                       ", data: " + actual.String());
  }
  return bytes;
}

std::optional<StaleFile> BlockStore::stale_file() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stale_;
}

void BlockStore::KeepStale(StaleFile file) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stale_) stale_ = std::move(file);
}

base::Result<std::uint64_t> BlockStore::Size(const Cid& cid) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = blocks_.find(cid);
  if (it == blocks_.end()) return base::Error(kNotFound);
  if (it->second.ref.path) return std::uint64_t{it->second.ref.length};
  return std::uint64_t{it->second.bytes.size()};
}

base::Result<std::vector<Link>> BlockStore::Links(const Cid& cid) const {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(cid);
    if (it == blocks_.end()) return base::Error(kNotFound);
    // An absent CID is reported before the codec check, so only present non-dag-pb blocks get an
    // empty list.
    if (cid.codec() != kCodecDagPb) return std::vector<Link>{};
    bytes = it->second.bytes;
  }
  auto node = DecodeDagPb(bytes);
  if (!node.ok()) return node.error();
  return std::move(node->links);
}

std::size_t BlockStore::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.size();
}

}  // namespace velmora::ipfs
