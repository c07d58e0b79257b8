/*
 * Ends the process with status 1: the status line is erased for good, the "Error:" line printed,
 * any OnErrorExit hook run, both streams flushed; ExitIfError routes a failed Status there.
 */
#include "base/error_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/console.h"

namespace velmora::base {
namespace {

std::function<void(const Error&)>& LastWords() {
  static std::function<void(const Error&)> last_words;
  return last_words;
}

}  // namespace

void OnErrorExit(std::function<void(const Error&)> last_words) { LastWords() = std::move(last_words); }

void ErrorExit(const Error& error) {
  // Ended first, so no later write redraws the progress line after the error.
  EndStatusLine();
  PrintErr("Error: " + error.message() + "\n");
  if (LastWords()) LastWords()(error);
  FlushAll();
  std::_Exit(1);
}

void OutOfMemoryExit() {
  PrintErrNow("Error: out of memory\n");
  std::fflush(stdout);
  std::_Exit(1);
}

void ExitIfError(const Status& status) {
  if (!status.ok()) ErrorExit(status.error());
}

}  // namespace velmora::base
