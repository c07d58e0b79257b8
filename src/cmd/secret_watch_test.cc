#include "cmd/secret_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::cmd {
namespace {

std::string Warning(const std::string& shown) {
  return "publishing " + shown + ", which often holds secrets; add it to .velmoraignore to leave it out";
}

TEST(SecretWatch, WarnsOfEachLikelySecretOnceAndOfNothingElse) {
  SecretWatch watch;
  const std::pair<const char*, bool> seen[] = {
      {"index.html", false}, {".env", false},         {"config/.env.production", false}, {".git", true},
      {".git/config", false}, {".git/keys/a.pem", false}, {".ssh", true}, {".ssh/id_ed25519", false},
      {".aws", true},        {".npmrc", false},       {"deep/.netrc", false},          {"id_rsa.pub", false},
      {"certs/site.key", false}, {"certs/site.pem", false}, {"environment.txt", false}, {"key.txt", false},
      {"env", false},        {".gitignore", false},   {"public/.git", false},
  };
  for (const auto& [path, directory] : seen) watch.Saw(path, directory);
  EXPECT_EQ(watch.warnings(),
            (std::vector<std::string>{Warning(".env"), Warning("config/.env.production"), Warning(".git/"),
                                      Warning(".ssh/"), Warning(".aws/"), Warning(".npmrc"), Warning("deep/.netrc"),
                                      Warning("id_rsa.pub"), Warning("certs/site.key"), Warning("certs/site.pem")}));
}

TEST(SecretWatch, NamesAreShownWithoutControlCharacters) {
  SecretWatch watch;
  watch.Saw(".env\x1b[2J", false);
  EXPECT_EQ(watch.warnings(), std::vector<std::string>{Warning(".env\\x1b[2J")});
}

}  // namespace
}  // namespace velmora::cmd
