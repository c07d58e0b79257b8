// The progress line of a long task (packing, uploading) on a terminal: one
// line on standard error, redrawn ten times a second from the counts the
// task reports, through the console's status line (base/console.h), which
// erases it around every line of the program's own.
//
// Threads: a ProgressLine is made and stopped by one thread; while it is
// shown it has one drawing thread of its own, which reads only the counts
// and the plan. The task adds to the counts from any thread.
#ifndef VELMORA_BASE_PROGRESS_H_
#define VELMORA_BASE_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/progress_counts.h"

namespace velmora::base {

// What the line of one task says: its name, what its items are called, and
// the totals known ahead (0: not known).
struct ProgressPlan {
  std::string stage;  // "Packing"
  std::string items;  // "files"
  std::uint64_t total_items = 0;
  std::uint64_t total_bytes = 0;
};

// Whether the environment lets a progress line be drawn: TERM is not "dumb"
// and VELMORA_NO_PROGRESS is unset or empty (nullptr: the variable is unset).
bool ProgressAllowed(const char* term, const char* no_progress);

// The text of the line when `items` and `bytes` are done after `seconds`:
// the counts, the totals and the percentage when known, the rate, and the
// time left when the total is known. At most `columns` - 1 characters, so
// that it never wraps (0: no limit): what does not fit is left out whole,
// never cut inside a number or a unit: first the rate, then the time left,
// then the bytes (the percentage stays), then the counts, then the stage;
// "" when not even that fits. ASCII only.
std::string FormatProgress(const ProgressPlan& plan, std::uint64_t items, std::uint64_t bytes,
                           double seconds, int columns);

class ProgressLine {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  // The width of the terminal now (0: standard error is not a terminal),
  // asked before each drawing so that a resized terminal gets a line of
  // its new width. Called from the drawing thread.
  using Columns = std::function<int()>;

  // Shows the line of `plan` on the terminal, when `columns` says there is
  // one and the environment's TERM and VELMORA_NO_PROGRESS permit.
  // Otherwise it draws nothing and starts no thread. `counts` must live
  // until Stop().
  ProgressLine(Columns columns, ProgressPlan plan, const ProgressCounts& counts);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether the line is drawn; a task that is not shown need not count.
  bool shown() const { return thread_.joinable(); }

  // Stops the drawing thread and erases the line. Idempotent; the
  // destructor calls it.
  void Stop();

 private:
  void Run();

  const Columns columns_;
  const ProgressPlan plan_;
  const ProgressCounts& counts_;
  std::mutex mu_;  // guards stop_
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velmora::base

#endif  // VELMORA_BASE_PROGRESS_H_
