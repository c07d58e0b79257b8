// What start-up does differently by system: console set-up and the check
// that the program was started from a console, not from the desktop shell.
#ifndef VELMORA_PLATFORM_STARTUP_H_
#define VELMORA_PLATFORM_STARTUP_H_

namespace velmora::platform {

// Prepares the output streams: UTF-8, written as bytes.
void SetUpConsole();

// Where a double click in the desktop shell starts the program, says so on
// standard error, waits 5 seconds and ends with status 1. Elsewhere, returns.
void ExitIfStartedFromDesktop();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_STARTUP_H_
