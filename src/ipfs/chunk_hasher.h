// Hashes file chunks on a pool of threads while the caller reads the next
// ones, and hands the results back to the caller in submission order, so
// that what is built from them is exactly what a sequential import builds.
//
// The caller reads a chunk straight into the space that Reserve gives and
// commits it. Chunks are packed into a few reused batch buffers of 2 MiB
// (one batch goes to a worker at a time), so a tree of small files costs one
// hand-over per megabyte or per 256 files rather than one per file.
//
// Threads: Reserve, Commit and Drain are called by one thread, the owner;
// the sink runs on that thread too, inside Reserve and Drain. The workers
// only hash. `mu_` guards `queue_`, `stopping_` and each batch's `hashed`.
#ifndef VELMORA_IPFS_CHUNK_HASHER_H_
#define VELMORA_IPFS_CHUNK_HASHER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "ipfs/cid.h"

namespace velmora::ipfs {

inline constexpr std::size_t kChunkSize = 1048576;

class ChunkHasher {
 public:
  // A hashed chunk as handed to the sink: the tag given at Commit, the raw
  // leaf's CID and the bytes (valid only during the call).
  using Sink = std::function<void(void* tag, const Cid& cid, std::string_view bytes)>;

  // `threads` workers; 0 means one per core.
  ChunkHasher(Sink sink, unsigned threads);
  ~ChunkHasher();
  ChunkHasher(const ChunkHasher&) = delete;
  ChunkHasher& operator=(const ChunkHasher&) = delete;

  // Room for the next chunk: kChunkSize bytes. May wait for a batch to be
  // hashed and hand its chunks to the sink first.
  char* Reserve();
  // Submits the `length` bytes written at the last Reserve as one chunk.
  void Commit(std::size_t length, void* tag);
  // Hands every committed chunk to the sink.
  void Drain();

 private:
  struct Chunk {
    void* tag;
    std::size_t offset;
    std::size_t length;
    Cid cid;
  };
  struct Batch {
    std::unique_ptr<char[]> data;
    std::size_t used = 0;
    std::vector<Chunk> chunks;
    bool hashed = false;
  };

  void Submit();
  void RetireOldest();
  void Work();

  Sink sink_;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<Batch*> free_;       // owner only
  std::deque<Batch*> in_flight_;   // owner only; submission order
  Batch* current_ = nullptr;       // owner only; being filled

  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Batch*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_CHUNK_HASHER_H_
