#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "platform/echo_off.h"

namespace velmora::platform {
namespace {

// The terminal's mode before the EchoOff. Written before `g_saved` is set
// and read only while it is, so the signal handler sees it whole.
termios g_before{};
std::atomic<bool> g_saved{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

EchoOff::EchoOff() {
  termios mode{};
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ECHO) == 0) return;
  g_before = mode;
  g_saved.store(true);
  // ECHONL still shows the line break of Enter. TCSANOW keeps what was
  // typed ahead (answers pasted in one go).
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  mode.c_lflag |= ECHONL;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
  if (!active_) g_saved.store(false);
}

EchoOff::~EchoOff() {
  if (!active_) return;
  RestoreEchoNow();
}

void RestoreEchoNow() {
  if (!g_saved.exchange(false)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_before);
}

}  // namespace velmora::platform
