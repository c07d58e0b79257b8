// The entries of a publication that often hold secrets (.env files, the
// .git, .ssh and .aws folders, private keys, package-manager tokens): one
// warning each, for the user to read before the upload starts. Publishing
// goes on; the user may mean it.
#ifndef VELMORA_CMD_SECRET_WATCH_H_
#define VELMORA_CMD_SECRET_WATCH_H_

#include <string>
#include <vector>

#include "cmd/ignore_rules.h"

namespace velmora::cmd {

class SecretWatch {
 public:
  SecretWatch();

  // An entry the import took in: its path inside the folder (names joined
  // with "/") and whether it is a directory. Nothing below a directory
  // already warned of is warned of again.
  void Saw(const std::string& path, bool directory);

  // The warnings, in the DAG's order of their paths whatever the order seen,
  // each a line without "velmora: " and its line break: "publishing .env,
  // which often holds secrets; add it to .velmoraignore to leave it out" (a
  // directory with a trailing "/").
  std::vector<std::string> warnings() const;

 private:
  IgnoreRules secrets_;
  std::vector<std::string> flagged_dirs_;  // each with its trailing "/"
  std::vector<std::string> flagged_;       // paths, a directory's with its trailing "/"
};

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_SECRET_WATCH_H_
