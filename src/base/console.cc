#include "base/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velmora::base {
namespace {

std::mutex& OutputMutex() {
  static std::mutex mu;
  return mu;
}

// The status line. OutputMutex guards it.
struct StatusLine {
  std::string text;       // "" when there is none
  bool drawn = false;     // `text` is on the terminal now
  bool ended = false;     // EndStatusLine has been called
  bool out_open = false;  // standard output's last write did not end its line
  bool err_open = false;  // the same for standard error
};

StatusLine& TheStatusLine() {
  static StatusLine status;
  return status;
}

void EraseLocked(StatusLine& status) {
  if (!status.drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  status.drawn = false;
}

// Overwrites what is drawn (if anything) in place, then erases the rest of
// the terminal line.
void DrawLocked(StatusLine& status) {
  if (status.text.empty() || status.ended || status.out_open || status.err_open) return;
  std::fputc('\r', stderr);
  std::fwrite(status.text.data(), 1, status.text.size(), stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
  status.drawn = true;
}

void WriteAndFlush(std::FILE* stream, std::string_view a, std::string_view b = {}) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  EraseLocked(status);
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

void SetStatusLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  if (status.ended) return;
  status.text.assign(text);
  if (status.text.empty()) {
    EraseLocked(status);
  } else {
    DrawLocked(status);
  }
}

void ClearStatusLine() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  EraseLocked(status);
  status.text.clear();
}

void EndStatusLine() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StatusLine& status = TheStatusLine();
  EraseLocked(status);
  status.text.clear();
  status.ended = true;
}

}  // namespace velmora::base
