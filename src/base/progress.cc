/*
 * Draws a progress line on the status line from a background thread. Run wakes every kInterval,
 * reads the shared counts and sets the status line from FormatProgress. Stop, also run by the
 * destructor, signals under mu_, joins the thread, then clears the line. FormatProgress builds
 * each piece once, then drops pieces until the line fits the width.
 */
#include "base/progress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/console.h"

namespace velmora::base {
namespace {

// "512 B", "1.5 KiB", "410.2 MiB", "1.0 GiB".
std::string Bytes(double n) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  // Stops at PiB, so a larger count shows as more than 1024 PiB instead of running past the table.
  while (n >= 1024 && unit + 1 < std::size(kUnits)) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    // 1536 divides once to 1.5 and prints "1.5 KiB"; plain bytes show no decimals.
    std::snprintf(text, sizeof text, "%.0f B", n);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", n, kUnits[unit]);
  }
  return text;
}

// "7s", "2m05s", "1h02m".
std::string Duration(std::uint64_t seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%us", static_cast<unsigned>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%um%02us", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  } else {
    // Hours are unbounded and seconds are dropped: 3725 s gives "1h02m".
    std::snprintf(text, sizeof text, "%lluh%02um", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60));
  }
  return text;
}

}  // namespace

bool ProgressAllowed(const char* term, const char* no_progress) {
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  // An empty VELMORA_NO_PROGRESS counts as unset; any other value turns progress off.
  return no_progress == nullptr || *no_progress == '\0';
}

std::string FormatProgress(const ProgressPlan& plan, std::uint64_t items, std::uint64_t bytes,
                           double seconds, int columns) {
  // The pieces, each shown whole or not at all.
  std::string counted = std::to_string(items);
  if (plan.total_items != 0) counted += "/" + std::to_string(plan.total_items);
  counted += " " + plan.items;
  std::string amount = Bytes(static_cast<double>(bytes));
  std::string percent;
  const bool total_known = plan.total_bytes != 0;
  if (total_known) {
    // Clamped, so bytes past the total show 100% and no more: 300 of 1000 gives "30%".
    const std::uint64_t done = bytes < plan.total_bytes ? bytes : plan.total_bytes;
    percent = std::to_string(done * 100 / plan.total_bytes) + "%";
    amount += "/" + Bytes(static_cast<double>(plan.total_bytes)) + " (" + percent + ")";
  }
  std::string rate, left;
  // Time left is rounded up, so 0.2 s shows "1s"; it is left out once the total is reached.
  if (bytes != 0 && seconds > 0) {
    const double per_second = static_cast<double>(bytes) / seconds;
    rate = Bytes(per_second) + "/s";
    if (total_known && bytes < plan.total_bytes) {
      const double remaining = static_cast<double>(plan.total_bytes - bytes) / per_second;
      left = Duration(static_cast<std::uint64_t>(std::ceil(remaining))) + " left";
    }
  }

  // From the whole line down, one piece fewer at a time.
  enum : unsigned { kStage = 1, kCounted = 2, kAmount = 4, kLeft = 8, kRate = 16 };
  static constexpr unsigned kForms[] = {kStage | kCounted | kAmount | kLeft | kRate,
                                        kStage | kCounted | kAmount | kLeft,
                                        kStage | kCounted | kAmount,
                                        kStage | kCounted,
                                        kStage,
                                        0};
  // Sizes are compared in bytes; columns of 0 or less set no limit.
  const std::size_t limit = columns > 0 ? static_cast<std::size_t>(columns - 1) : std::string::npos;
  for (const unsigned form : kForms) {
    std::string body;
    auto add = [&body](const std::string& piece) {
      if (piece.empty()) return;
      if (!body.empty()) body += ", ";
      body += piece;
    };
    if (form & kCounted) add(counted);
    // With the amount dropped, the bare percentage still shows, so "stage: 30%" can remain when
    // the count no longer fits.
    add((form & kAmount) ? amount : percent);
    if (form & kRate) add(rate);
    if (form & kLeft) add(left);
    std::string line = body;
    if (form & kStage) line = body.empty() ? plan.stage : plan.stage + ": " + body;
    // When even form 0 is too wide, the empty string is returned, and SetStatusLine erases the
    // line for it.
    if (line.size() <= limit) return line;
  }
  return "";
}

ProgressLine::ProgressLine(Columns columns, ProgressPlan plan, const ProgressCounts& counts)
    : columns_(std::move(columns)), plan_(std::move(plan)), counts_(counts) {
  if (!columns_ || columns_() <= 0 || !ProgressAllowed(std::getenv("TERM"), std::getenv("VELMORA_NO_PROGRESS"))) {
    return;
  }
  try {
    thread_ = std::thread(&ProgressLine::Run, this);
  } catch (const std::system_error&) {
    // No thread, no line: the task runs as it would in a pipe.
  }
}

ProgressLine::~ProgressLine() { Stop(); }

void ProgressLine::Stop() {
  // Nothing was started or it is already joined, so a second Stop does nothing.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  ClearStatusLine();
}

void ProgressLine::Run() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mu_);
  // wait_for gives false only on timeout with stop_ unset, so the first draw comes one interval
  // after the start.
  while (!wake_.wait_for(lock, kInterval, [this] { return stop_; })) {
    // Unlocked while drawing, so Stop can set stop_ without waiting on the console's lock.
    lock.unlock();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    SetStatusLine(FormatProgress(plan_, counts_.items.load(std::memory_order_relaxed),
                                 counts_.bytes.load(std::memory_order_relaxed), elapsed.count(), columns_()));
    lock.lock();
  }
}

}  // namespace velmora::base
