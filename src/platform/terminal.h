// Whether standard error is a terminal that can show a progress line.
#ifndef VELMORA_PLATFORM_TERMINAL_H_
#define VELMORA_PLATFORM_TERMINAL_H_

namespace velmora::platform {

// The width in columns of the terminal standard error writes to (80 when
// the terminal does not say); 0 when standard error is not a terminal, or is
// one that cannot take the carriage return and erase-line sequences.
int StderrTerminalColumns();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_TERMINAL_H_
