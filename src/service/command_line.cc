/*
 * Splits the arguments into command words and known flags in one pass, refusing unknown flags and
 * flags without a value.
 */
#include "service/command_line.h"

#include <set>

namespace velmora::service {

std::string CommandLine::Flag(const std::string& name, const std::string& fallback) const {
  auto it = flags.find(name);
  return it == flags.end() ? fallback : it->second;
}

base::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  static const std::set<std::string> kFlags = {
      "data", "database", "to", "name", "label", "listen", "site-domain", "admin-listen", "keep", "expire-uploads",
      "gc-interval", "default-quota", "access-log", "trusted-proxy", "grace", "idle-timeout", "header-timeout", "send-timeout",
      "max-request-line", "max-header-bytes", "max-header-lines", "header-budget", "min-body-rate",
      "body-rate-period", "upload-slots", "upload-queue", "upload-wait"};
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--" itself is kept as a word and does not end flag parsing.
    if (!arg.starts_with("--") || arg == "--") {
      line.words.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    // Splits at the first "=": "--name=a=b" gives "a=b", and "--name=" an empty value.
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    // "--help" anywhere becomes a leading "help" word: "user add --help" yields help, user, add.
    if (name == "help") {
      line.words.insert(line.words.begin(), "help");
      continue;
    }
    if (kFlags.count(name) == 0) return base::Error("unknown flag: --" + name);
    if (!has_value) {
      if (i + 1 == args.size()) return base::Error("flag needs a value: --" + name);
      // The next argument is taken even if it starts with "--".
      value = args[++i];
    }
    // A repeated flag keeps its last value.
    line.flags[name] = value;
  }
  return line;
}

}  // namespace velmora::service
