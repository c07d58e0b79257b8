// The terminal seam. Every line the program shows goes through here, so that
// output is flushed as each event happens (also in a pipe) and one owner
// decides what reaches the two streams. Safe to call from any thread. Text
// that cannot be written (the reader of a pipe has gone, the disk is full)
// is dropped: the command goes on, and the streams say nothing about it.
#ifndef VELMORA_BASE_CONSOLE_H_
#define VELMORA_BASE_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmora::base {

// Writes `text` to standard output as it is (prompts have no line break) and flushes.
void Print(std::string_view text);
// Writes `text` and a line break to standard output and flushes.
void PrintLine(std::string_view text);
// Writes `text` to standard error as it is and flushes.
void PrintErr(std::string_view text);
// Flushes both streams.
void FlushAll();

// Whether a failure line (a text for standard output that starts with "❌",
// "❌🔗" included) has been printed, or MarkFailure called; the command then
// ends with status 1.
bool FailureLinePrinted();
// Marks the command as failed without a failure line of its own.
void MarkFailure();
// The failure lines printed so far, in order, each without its markers and
// its line break ("User does not own site ...").
std::vector<std::string> FailureLines();

// From now on the program's lines (Print, PrintLine) go to standard error,
// so that standard output carries only what PrintResult writes: a result
// for scripts (a JSON object, a root CID). Failure lines count as before.
void LinesToStandardError();
// Writes `text` to standard output as it is and flushes, whatever
// LinesToStandardError said.
void PrintResult(std::string_view text);

// The status line: one line of passing text (a progress line) at the foot
// of the terminal on standard error. It is erased before every write above
// and drawn again after it, so the program's own output is never mixed with
// it; it waits while a line of output is unfinished (a prompt). Only a
// caller that knows standard error is a terminal sets it.
//
// Shows `text` (no line break) as the status line.
void SetStatusLine(std::string_view text);
// Erases the status line; a later SetStatusLine shows one again.
void ClearStatusLine();
// Erases the status line for the rest of the process (the error exit).
void EndStatusLine();
// Whether the status line is on the terminal now. Only reads an atomic flag,
// so a signal handler may call it.
bool StatusLineDrawn();
// The bytes that erase a drawn status line.
inline constexpr char kEraseStatusLine[] = "\r\x1b[K";

// As PrintErr after EndStatusLine, for the last words of a process that
// cannot wait: takes the output lock only when it is free, and allocates
// nothing (an allocation that failed).
void PrintErrNow(std::string_view text);

}  // namespace velmora::base

#endif  // VELMORA_BASE_CONSOLE_H_
