#include "cmd/secret_watch.h"

#include "base/text.h"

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
    if (path.starts_with(dir)) return;
  }
  if (!secrets_.Ignored(path, directory)) return;
  const std::string shown = base::EscapeControls(path) + (directory ? "/" : "");
  if (directory) flagged_dirs_.push_back(path + "/");
  warnings_.push_back("publishing " + shown + ", which often holds secrets; add it to .velmoraignore to leave it out");
}

}  // namespace velmora::cmd
