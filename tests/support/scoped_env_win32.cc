// The C runtime's copy of the environment (which getenv reads) and the
// process's own (which started processes inherit) both change through
// _putenv_s. Names and values are UTF-8: the test programs run with the
// UTF-8 code page.
#include <stdlib.h>

#include <stdexcept>

#include "tests/support/scoped_env.h"

namespace velmora::testing {

void SetEnv(const std::string& name, const std::string& value) {
  if (::_putenv_s(name.c_str(), value.c_str()) != 0) throw std::runtime_error("_putenv_s " + name + " failed");
}

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { (void)::_putenv_s(name.c_str(), ""); }

}  // namespace velmora::testing
