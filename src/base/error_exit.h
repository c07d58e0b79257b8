// The one way the program ends with status 1: "Error: <message>" on standard
// error, both streams flushed, the process ended at once (other threads are
// abandoned, nothing is cleaned up).
#ifndef VELMORA_BASE_ERROR_EXIT_H_
#define VELMORA_BASE_ERROR_EXIT_H_

#include <functional>

#include "base/error.h"

namespace velmora::base {

[[noreturn]] void ErrorExit(const Error& error);

// The error exit with "out of memory", for std::set_new_handler: allocates
// nothing and waits for no other thread.
[[noreturn]] void OutOfMemoryExit();

// Sets what the error exit does after its "Error:" line and before it ends
// the process (a command whose standard output owes a result to a script
// writes it there). Called by the main thread before any other starts.
void OnErrorExit(std::function<void(const Error&)> last_words);

// Takes the error exit when `status` holds an error; returns otherwise.
void ExitIfError(const Status& status);

}  // namespace velmora::base

#endif  // VELMORA_BASE_ERROR_EXIT_H_
