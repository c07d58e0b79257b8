#include "base/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::base {
namespace {

std::mutex& OutputMutex() {
  static std::mutex mu;
  return mu;
}

constexpr std::string_view kFailureMarker = "❌";
constexpr std::string_view kLinkMarker = "🔗";

// Lock-free, so that a signal handler may read them.
std::atomic<bool> g_failure_printed{false};
std::atomic<bool> g_status_drawn{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The failure lines and where the program's lines go. OutputMutex guards them.
struct Lines {
  std::vector<std::string> failures;
  bool to_stderr = false;
};

Lines& TheLines() {
  static Lines lines;
  return lines;
}

// A failure line's text without its markers.
std::string FailureText(std::string_view line) {
  line.remove_prefix(kFailureMarker.size());
  if (line.starts_with(kLinkMarker)) line.remove_prefix(kLinkMarker.size());
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.ends_with('\n')) line.remove_suffix(1);
  return std::string(line);
}

// The status line. OutputMutex guards it.
struct StatusLine {
  std::string text;       // "" when there is none
  bool ended = false;     // EndStatusLine has been called
  bool out_open = false;  // standard output's last write did not end its line
  bool err_open = false;  // the same for standard error
};

StatusLine& TheStatusLine() {
  static StatusLine status;
  return status;
}

void EraseLocked() {
  if (!g_status_drawn.load()) return;
  std::fputs(kEraseStatusLine, stderr);
  std::fflush(stderr);
  g_status_drawn.store(false);
}

// Overwrites what is drawn (if anything) in place, then erases the rest of
// the terminal line.
void DrawLocked(StatusLine& status) {
  if (status.text.empty() || status.ended || status.out_open || status.err_open) return;
  // Marked before it is written: a signal that comes while the line is only
  // partly on the screen still erases it (erasing an empty line is harmless).
  g_status_drawn.store(true);
  std::fputc('\r', stderr);
  std::fwrite(status.text.data(), 1, status.text.size(), stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
}

// A write that fails (a closed pipe) is not retried or reported: the stream
// keeps its error state and later lines are dropped the same way.
void WriteAndFlush(std::FILE* stream, std::string_view a, std::string_view b = {}) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  if (stream == stdout && a.starts_with(kFailureMarker)) {
    g_failure_printed.store(true);
    TheLines().failures.push_back(FailureText(a));
  }
  if (stream == stdout && TheLines().to_stderr) stream = stderr;
  EraseLocked();
  std::fwrite(a.data(), 1, a.size(), stream);
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), stream);
  std::fflush(stream);
  const std::string_view last = b.empty() ? a : b;
  if (!last.empty()) (stream == stdout ? status.out_open : status.err_open) = last.back() != '\n';
  DrawLocked(status);
}

}  // namespace

void Print(std::string_view text) { WriteAndFlush(stdout, text); }

void PrintLine(std::string_view text) { WriteAndFlush(stdout, text, "\n"); }

void PrintErr(std::string_view text) { WriteAndFlush(stderr, text); }

void FlushAll() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::fflush(stdout);
  std::fflush(stderr);
}

bool FailureLinePrinted() { return g_failure_printed.load(); }

void MarkFailure() { g_failure_printed.store(true); }

std::vector<std::string> FailureLines() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  return TheLines().failures;
}

void LinesToStandardError() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  TheLines().to_stderr = true;
}

void PrintResult(std::string_view text) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  EraseLocked();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  DrawLocked(TheStatusLine());
}

void SetStatusLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  if (status.ended) return;
  status.text.assign(text);
  if (status.text.empty()) {
    EraseLocked();
  } else {
    DrawLocked(status);
  }
}

void ClearStatusLine() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  EraseLocked();
  TheStatusLine().text.clear();
}

void EndStatusLine() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  EraseLocked();
  status.text.clear();
  status.ended = true;
}

bool StatusLineDrawn() { return g_status_drawn.load(); }

void PrintErrNow(std::string_view text) {
  std::unique_lock<std::mutex> lock(OutputMutex(), std::try_to_lock);
  if (lock.owns_lock()) TheStatusLine().ended = true;
  EraseLocked();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velmora::base
