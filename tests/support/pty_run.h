// Runs the built velmora binary with its standard streams on a
// pseudo-terminal, as a user at a terminal meets it (each stream the test
// chooses; the others piped), and renders what such a terminal would show.
// With standard input on the terminal, the terminal is in its usual mode:
// it echoes what is typed, hands the program a line when Enter is pressed
// ("\r", which it turns into "\n") and ends the input at Ctrl-D ("\x04") at
// the start of a line.
#ifndef VELMORA_TESTS_SUPPORT_PTY_RUN_H_
#define VELMORA_TESTS_SUPPORT_PTY_RUN_H_

#include <string>

#include "tests/support/run_binary.h"

namespace velmora::testing {

struct PtyRun {
  // The words, directory and environment; the input or the script, which
  // watches the terminal when standard output is on it.
  Run run;
  bool stdin_on_pty = false;    // standard input on the terminal (typed there), else piped
  bool stdout_on_pty = false;   // standard output on the terminal, else piped
  bool stderr_on_pty = true;    // standard error on the terminal, else piped
  unsigned short columns = 80;  // the terminal's width (a script step may change it)
  bool watch_terminal = false;  // the script watches the terminal, though standard output is piped
};

struct PtyResult {
  std::string out;       // what came through the standard output pipe ("" with stdout_on_pty)
  std::string err;       // what came through the standard error pipe ("" with stderr_on_pty)
  std::string terminal;  // every byte the terminal showed, echo included, unchanged (no CR added to LF)
  int status = -1;       // exit status, or 128 + signal number
  bool echo = true;      // whether the terminal echoed what was typed once the program had ended
};

// Runs the binary and waits for it (killed after 120 seconds). The Windows
// build runs through its wrapper: wine gives it a console on the terminal,
// which reads the keys as typed (Enter is "\r") and echoes and draws with
// escape sequences of its own.
PtyResult RunVelmoraOnPty(const PtyRun& pty_run);

// The text a terminal shows after `bytes`: each line as it stands after
// carriage returns (back to column 0), erase-to-end-of-line (ESC [ K) and
// overwriting, lines ended by LF; the last line ends with LF only when the
// cursor sits on a new empty line. Other escape sequences are kept as text.
std::string RenderTerminal(const std::string& bytes);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_PTY_RUN_H_
