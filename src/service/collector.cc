/*
 * Runs one collection in order: take the collector's turn, trim histories, expire stale uploads,
 * then delete unheld blocks in cursor batches and return space in slices, pausing after each store
 * call and checking `stopping` before each.
 */
#include "service/collector.h"

#include <thread>

#include "store/clock.h"

namespace velmora::service {
namespace {

constexpr int kBlocksPerStep = 256;
// 16 MiB of space per ReturnSpace call.
constexpr std::int64_t kSpacePerStep = 16 << 20;
// Between two steps: room for the requests that waited for the store.
constexpr std::chrono::milliseconds kPause{5};

}  // namespace

base::Result<CollectReport> Collect(store::Store& store, const CollectSettings& settings,
                                    const std::function<bool()>& stopping) {
  // Held to the end: one collection at a time among the processes.
  base::Result<std::unique_ptr<store::CollectorTurn>> turn = store.TakeCollectorTurn();
  if (!turn.ok()) return turn.error();
  CollectReport report;
  base::Result<store::Trimmed> trimmed = store.TrimHistories(settings.keep);
  if (!trimmed.ok()) return trimmed.error();
  report.dropped_entries = trimmed->entries;
  report.released_pins = trimmed->pins;
  // Uploads whose last part is older than now minus expire_uploads (24h by default) expire.
  base::Result<std::int64_t> expired = store.ExpireRequests(store::NowSeconds() - settings.expire_uploads.count());
  if (!expired.ok()) return expired.error();
  report.expired_uploads = *expired;

  // An empty cursor starts at the first block; each batch hands back where the next one resumes.
  std::string cursor;
  for (bool done = false; !done && !stopping();) {
    base::Result<store::CollectedBatch> batch = store.CollectBlocks(cursor, kBlocksPerStep);
    if (!batch.ok()) return batch.error();
    report.freed_blocks += batch->blocks;
    report.freed_bytes += batch->bytes;
    cursor = std::move(batch->next);
    done = batch->done;
    std::this_thread::sleep_for(kPause);
  }
  for (bool more = true; more && !stopping();) {
    base::Result<bool> step = store.ReturnSpace(kSpacePerStep);
    if (!step.ok()) return step.error();
    // ReturnSpace answers true while space remains to return.
    more = *step;
    std::this_thread::sleep_for(kPause);
  }
  return report;
}

}  // namespace velmora::service
