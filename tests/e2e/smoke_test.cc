/*
 * Checks that the built binary, run with no arguments and a fresh temporary home, exits with
 * status zero.
 */
#include <gtest/gtest.h>

#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

TEST(Binary, Runs) {
  TempDir home;
  // The one temporary directory is both the working directory and the home that UserEnv builds the
  // environment around.
  RunResult r = RunVelmora({.args = {}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace velmora::testing
