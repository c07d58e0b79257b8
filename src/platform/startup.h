// What start-up does differently by system: console set-up and the check
// that the program was started from a console, not from the desktop shell.
#ifndef VELMORA_PLATFORM_STARTUP_H_
#define VELMORA_PLATFORM_STARTUP_H_

namespace velmora::platform {

// Prepares the output streams: UTF-8, written as bytes. A reader that has
// gone (a closed pipe) does not end the process: the writes fail and the
// console drops them. An interrupt or a termination request erases a drawn
// status line and then ends the process as it would have without it.
void SetUpConsole();

// Where a double click in the desktop shell starts the program, says so on
// standard error, waits 5 seconds and ends with status 1. Elsewhere, returns.
void ExitIfStartedFromDesktop();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_STARTUP_H_
