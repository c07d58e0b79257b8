/*
 * Flags entries of a publication that match a built-in list of secret-looking patterns and turns
 * them into warnings. Saw keeps each flagged directory with a trailing "/" so that entries beneath
 * it are skipped, and warnings sorts a copy of the flagged paths.
 */
#include "cmd/secret_watch.h"

#include <algorithm>

#include "base/text.h"
#include "ipfs/dag_order.h"

namespace velmora::cmd {
namespace {

// In the syntax of .velmoraignore, so that each line is what the user may
// copy there.
constexpr const char* kLikelySecrets =
    ".env*\n"
    ".git/\n"
    ".ssh/\n"
    ".aws/\n"
    ".gnupg/\n"
    ".docker/\n"
    ".kube/\n"
    ".npmrc\n"
    ".pypirc\n"
    ".netrc\n"
    ".pgpass\n"
    ".htpasswd\n"
    "id_rsa*\n"
    "id_dsa*\n"
    "id_ecdsa*\n"
    "id_ed25519*\n"
    "*.pem\n"
    "*.key\n"
    "*.p12\n"
    "*.pfx\n";

}  // namespace

SecretWatch::SecretWatch() { secrets_.Add(kLikelySecrets); }

void SecretWatch::Saw(const std::string& path, bool directory) {
  for (const std::string& dir : flagged_dirs_) {
    // Because of the stored "/", ".git/config" falls under ".git" while ".github" does not.
    if (path.starts_with(dir)) return;
  }
  if (!secrets_.Ignored(path, directory)) return;
  if (directory) flagged_dirs_.push_back(path + "/");
  flagged_.push_back(directory ? path + "/" : path);
}

std::vector<std::string> SecretWatch::warnings() const {
  std::vector<std::string> paths = flagged_;
  // Sorting a copy keeps warnings const and makes the order independent of the order of the Saw
  // calls.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return ipfs::DagOrder(a, b); });
  std::vector<std::string> lines;
  for (const std::string& path : paths) {
    lines.push_back("publishing " + base::EscapeControls(path) +
                    ", which often holds secrets; add it to .velmoraignore to leave it out");
  }
  return lines;
}

}  // namespace velmora::cmd
