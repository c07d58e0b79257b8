#include "platform/startup.h"

#include <signal.h>
#include <unistd.h>

#include "base/console.h"
#include "platform/echo_off.h"

namespace velmora::platform {
namespace {

// Erases a drawn status line and gives the terminal its echo back, then
// ends the process as the signal would have: the default action is back
// (SA_RESETHAND) and the signal, raised again, is delivered when the handler
// returns. Only async-signal-safe calls.
void EraseAndDie(int sig) {
  RestoreEchoNow();
  if (base::StatusLineDrawn()) {
    ssize_t n = ::write(STDERR_FILENO, base::kEraseStatusLine, sizeof base::kEraseStatusLine - 1);
    (void)n;
  }
  ::raise(sig);
}

// Catches `sig` unless it is ignored (as a shell ignores it for a job it
// started in the background, or nohup).
void CatchUnlessIgnored(int sig) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = EraseAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

// POSIX streams are bytes already. A reader that goes away (`| head -1`)
// must not end the command: its writes then fail and are dropped.
void SetUpConsole() {
  ::signal(SIGPIPE, SIG_IGN);
  CatchUnlessIgnored(SIGINT);
  CatchUnlessIgnored(SIGTERM);
}

// There is no desktop shell to detect.
void ExitIfStartedFromDesktop() {}

}  // namespace velmora::platform
