/*
 * Reports standard error's terminal width; StderrColumnsNow caches it and asks the terminal again
 * only after a SIGWINCH handler, installed on its first call, flags a resize.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace velmora::platform {

int StderrTerminalColumns() {
  if (::isatty(STDERR_FILENO) != 1) return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

namespace {

// Starts true so the first call measures the width; the handler only stores to this lock-free
// atomic, which a signal handler may do.
std::atomic<bool> g_resized{true};
std::atomic<int> g_columns{0};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteResize(int /*sig*/) { g_resized.store(true); }

}  // namespace

int StderrColumnsNow() {
  static std::once_flag watching;
  std::call_once(watching, [] {
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and waits go on through it
    ::sigaction(SIGWINCH, &action, nullptr);
  });
  if (g_resized.exchange(false)) g_columns.store(StderrTerminalColumns());
  return g_columns.load();
}

}  // namespace velmora::platform
