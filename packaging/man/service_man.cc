// Writes velmora-service(8): the page template with its COMMANDS and SERVE
// FLAGS sections and the data directory's text taken from the program's own
// usage text, so the page says what the built program does.
//
//   velmora_service_man TEMPLATE OUTPUT
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "man/roff.h"
#include "service/command_line.h"

namespace velmora::man {
namespace {

// The usage text's command lines ("  user add EMAIL ...   create a user")
// and serve's flags as tagged paragraphs, and the paragraphs that follow
// them: the data directory's, then the database's.
struct UsageParts {
  std::string commands;
  std::string serve_flags;
  std::vector<std::string> after;
};

UsageParts SplitUsage(const std::string& usage) {
  UsageParts parts;
  std::istringstream lines(usage);
  std::string line;
  std::string* list = nullptr;  // the list being read
  bool lists_done = false;
  while (std::getline(lines, line)) {
    if (line == "Commands:") {
      list = &parts.commands;
    } else if (line == "Flags of serve:") {
      list = &parts.serve_flags;
    } else if (list && line.rfind("  ", 0) == 0) {
      std::size_t gap = line.find("  ", 2);
      std::size_t text = line.find_first_not_of(' ', gap);
      *list += ".TP\n.B " + Escape(line.substr(2, gap - 2)) + "\n" + Escape(line.substr(text)) + "\n";
    } else if (list && line.empty()) {
      lists_done = list == &parts.serve_flags;
      list = nullptr;
    } else if (!list && lists_done && line.empty()) {
      parts.after.emplace_back();
    } else if (!list && lists_done) {
      if (parts.after.empty()) parts.after.emplace_back();
      parts.after.back() += (parts.after.back().empty() ? "" : "\n") + Escape(line);
    }
  }
  return parts;
}

}  // namespace
}  // namespace velmora::man

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) {
    std::cerr << "usage: velmora_service_man TEMPLATE OUTPUT\n";
    return 2;
  }
  man::UsageParts usage = man::SplitUsage(service::kUsage);
  if (usage.after.size() != 2) {
    std::cerr << "velmora_service_man: the usage text ends in two paragraphs: the data directory's, the database's\n";
    return 1;
  }
  base::Status written = man::FillFile(
      argv[1], argv[2], {{"VERSION", cmd::kVersion},
                        {"COMMANDS", usage.commands},
                        {"SERVE_FLAGS", usage.serve_flags},
                        {"DATA_DIR", usage.after[0]},
                        {"DATABASE", usage.after[1]}});
  if (!written) {
    std::cerr << "velmora_service_man: " << written.error().message() << "\n";
    return 1;
  }
  return 0;
}
