// A scratch home directory for a whole test program. The home-directory
// lookup keeps its first answer for the process, so a program whose tests
// reach the configuration directory registers this environment once, in
// one of its test files:
//
//   [[maybe_unused]] ::testing::Environment* const kHome =
//       ::testing::AddGlobalTestEnvironment(new velmora::testing::ScratchHome);
//
// Before the first test it makes a fresh directory and sets HOME to it;
// after the last it removes the directory. The child processes of death
// tests that run the program again inherit HOME and take the parent's
// directory over rather than making (and leaving behind) their own.
#ifndef VELMORA_TESTS_SUPPORT_SCRATCH_HOME_H_
#define VELMORA_TESTS_SUPPORT_SCRATCH_HOME_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace velmora::testing {

class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The home directory of the running test program, once SetUp has run.
  static std::string Path();

 private:
  std::unique_ptr<ScratchDir> owned_;  // null in a death test's child
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SCRATCH_HOME_H_
