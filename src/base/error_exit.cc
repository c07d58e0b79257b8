#include "base/error_exit.h"

#include <cstdio>
#include <cstdlib>

#include "base/console.h"

namespace velmora::base {

void ErrorExit(const Error& error) {
  EndStatusLine();
  PrintErr("Error: " + error.message() + "\n");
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
