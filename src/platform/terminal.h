// Whether standard error is a terminal that can show a progress line.
#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

namespace velmora::platform {

// The width in columns of the terminal standard error writes to (80 when
// the terminal does not say); 0 when standard error is not a terminal, or is
// one that cannot take the carriage return and erase-line sequences.
int StderrTerminalColumns();

// StderrTerminalColumns as it is now, for a line redrawn while the user may
// resize the terminal: asked again of the terminal only after it has said
// that its size changed (SIGWINCH on POSIX systems; a Windows console's
// window is looked at each time). Safe from any thread.
int StderrColumnsNow();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TERMINAL_H_
