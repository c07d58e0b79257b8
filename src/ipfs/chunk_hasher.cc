/*
 * Runs a pool of hashing workers fed from a fixed set of reused batch buffers. The owner fills the
 * current batch through Reserve and Commit. Submit queues the batch to the workers and records it
 * in in_flight_. RetireOldest waits for the oldest in-flight batch, passes its chunks to the sink
 * in order and returns the buffer to free_, while workers only compute each chunk's raw CID.
 */
#include "ipfs/chunk_hasher.h"

namespace velmora::ipfs {
namespace {

constexpr std::size_t kBatchSize = 2 * kChunkSize;
// A batch of tiny files goes out after this many chunks, so that the files
// waiting for their hashes stay few.
constexpr std::size_t kMaxBatchChunks = 256;

}  // namespace

ChunkHasher::ChunkHasher(Sink sink, unsigned threads) : sink_(std::move(sink)) {
  // hardware_concurrency may itself report 0, hence the second fallback to one worker.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  // Enough batches to keep every worker busy while the owner fills one more.
  const unsigned batches = threads + 2;
  for (unsigned i = 0; i < batches; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->data.reset(new char[kBatchSize]);  // not zeroed: pages are touched only when used
    free_.push_back(batch.get());
    batches_.push_back(std::move(batch));
  }
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ChunkHasher::~ChunkHasher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (auto& t : workers_) t.join();
}

char* ChunkHasher::Reserve() {
  if (current_ == nullptr) {
    while (free_.empty()) RetireOldest();
    current_ = free_.back();
    free_.pop_back();
    current_->used = 0;
    current_->chunks.clear();
    current_->hashed = false;
  }
  return current_->data.get() + current_->used;
}

void ChunkHasher::Commit(std::size_t length, void* tag) {
  current_->chunks.push_back(Chunk{tag, current_->used, length, Cid()});
  current_->used += length;
  // The batch is submitted once less than a full chunk fits, so the next Reserve always has
  // kChunkSize bytes. After one 1 MiB chunk exactly 1 MiB remains and the batch stays open, and
  // any further chunk then sends it.
  if (kBatchSize - current_->used < kChunkSize || current_->chunks.size() == kMaxBatchChunks) Submit();
}

void ChunkHasher::Drain() {
  if (current_ != nullptr && !current_->chunks.empty()) Submit();
  while (!in_flight_.empty()) RetireOldest();
}

void ChunkHasher::Submit() {
  in_flight_.push_back(current_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(current_);
  }
  current_ = nullptr;
  work_cv_.notify_one();
}

void ChunkHasher::RetireOldest() {
  Batch* batch = in_flight_.front();
  {
    std::unique_lock<std::mutex> lock(mu_);
    // The owner waits only on the front batch even if later ones are already hashed, which keeps
    // the sink in submission order.
    done_cv_.wait(lock, [batch] { return batch->hashed; });
  }
  in_flight_.pop_front();
  for (const Chunk& chunk : batch->chunks) {
    sink_(chunk.tag, chunk.cid, std::string_view(batch->data.get() + chunk.offset, chunk.length));
  }
  free_.push_back(batch);
}

void ChunkHasher::Work() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      batch = queue_.front();
      queue_.pop_front();
    }
    for (Chunk& chunk : batch->chunks) {
      chunk.cid = Cid::Sum(kCodecRaw, std::string_view(batch->data.get() + chunk.offset, chunk.length));
    }
    {
      // hashed is set under mu_ so the owner's wait predicate cannot miss it between its check and
      // its sleep.
      std::lock_guard<std::mutex> lock(mu_);
      batch->hashed = true;
    }
    done_cv_.notify_one();
  }
}

}  // namespace velmora::ipfs
