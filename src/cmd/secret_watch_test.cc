/*
 * Feeds SecretWatch a mix of entries and checks which warnings come out, in what order, and how
 * control characters in a name are shown.
 */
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
  // Entries under .git are not warned of again. public/.git is a file, so the directory pattern
  // .git/ passes it by. env, environment.txt, key.txt and .gitignore match no pattern, while
  // id_rsa.pub matches id_rsa*.
  const std::pair<const char*, bool> seen[] = {
      {"index.html", false}, {".env", false},         {"config/.env.production", false}, {".git", true},
      {".git/config", false}, {".git/keys/a.pem", false}, {".ssh", true}, {".ssh/id_ed25519", false},
      {".aws", true},        {".npmrc", false},       {"deep/.netrc", false},          {"id_rsa.pub", false},
      {"certs/site.key", false}, {"certs/site.pem", false}, {"environment.txt", false}, {"key.txt", false},
      {"env", false},        {".gitignore", false},   {"public/.git", false},
  };
  for (const auto& [path, directory] : seen) watch.Saw(path, directory);
  // In the DAG's order, whatever the order seen.
  EXPECT_EQ(watch.warnings(),
            (std::vector<std::string>{Warning(".aws/"), Warning(".env"), Warning(".git/"), Warning(".npmrc"),
                                      Warning(".ssh/"), Warning("certs/site.key"), Warning("certs/site.pem"),
                                      Warning("config/.env.production"), Warning("deep/.netrc"),
                                      Warning("id_rsa.pub")}));
}

TEST(SecretWatch, NamesAreShownWithoutControlCharacters) {
  SecretWatch watch;
  watch.Saw(".env\x1b[2J", false);
  // The escape byte comes out as the four printable characters \x1b.
  EXPECT_EQ(watch.warnings(), std::vector<std::string>{Warning(".env\\x1b[2J")});
}

}  // namespace
}  // namespace velmora::cmd
