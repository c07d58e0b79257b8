#include "tests/support/scratch_home.h"

#include <optional>

#include "tests/support/scoped_env.h"

namespace velmora::testing {
namespace {

// Set to the scratch home by the process that made it; its children find
// it here.
constexpr char kOwnerVar[] = "VELMORA_TEST_SCRATCH_HOME";

}  // namespace

void ScratchHome::SetUp() {
  std::optional<std::string> parents = GetEnvValue(kOwnerVar);
  if (parents && !parents->empty()) {
    SetEnv("HOME", *parents);
    return;
  }
  owned_ = std::make_unique<ScratchDir>("velmora-home-");
  SetEnv("HOME", owned_->str());
  SetEnv(kOwnerVar, owned_->str());
}

void ScratchHome::TearDown() {
  if (owned_ == nullptr) return;
  UnsetEnv(kOwnerVar);
  owned_.reset();
}

std::string ScratchHome::Path() { return GetEnvValue(kOwnerVar).value_or(""); }

}  // namespace velmora::testing
