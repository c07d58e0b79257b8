#include "service/commands.h"

#include <ctime>
#include <iostream>

#include "base/error_exit.h"
#include "service/command_line.h"
#include "service/data_dir.h"
#include "store/accounts.h"
#include "store/sites.h"

namespace velmora::service {
namespace {

template <typename T>
T OrExit(base::Result<T> result) {
  if (!result.ok()) base::ErrorExit(result.error());
  return std::move(*result);
}

std::string UtcTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void PrintSites(store::Database& db) {
  std::cout << "SITE\tID\tOWNER\tROOT\tPIN\n";
  for (const store::Site& site : OrExit(store::ListSites(db))) {
    std::string pin = site.pin_name.empty() ? "-" : site.pin_name + " (pinned " + UtcTime(site.pin_time) + ")";
    std::cout << site.name << "\t" << site.id << "\t" << site.owner_email << "\t"
              << (site.root.empty() ? "-" : site.root) << "\t" << pin << "\n";
  }
}

void PrintUsers(store::Database& db) {
  std::cout << "EMAIL\tNAME\tUID\n";
  for (const store::User& user : OrExit(store::ListUsers(db))) {
    std::cout << user.email << "\t" << user.name << "\t" << user.uid << "\n";
  }
}

// The command's words (the first two, or one for serve) with their count of
// operands checked; "" when the words name no command.
std::string Command(const std::vector<std::string>& w) {
  if (w.size() == 1 && w[0] == "serve") return "serve";
  if (w.size() == 3 && w[0] == "user" && w[1] == "add") return "user add";
  if (w.size() == 3 && w[0] == "user" && w[1] == "token") return "user token";
  if (w.size() == 2 && w[0] == "user" && w[1] == "list") return "user list";
  if (w.size() == 4 && w[0] == "site" && w[1] == "add") return "site add";
  if (w.size() == 2 && w[0] == "site" && w[1] == "list") return "site list";
  return "";
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  CommandLine line = OrExit(ParseCommandLine(args));
  if (!line.words.empty() && line.words[0] == "help") {
    std::cout << kUsage << std::flush;
    return 0;
  }
  const std::string command = Command(line.words);
  if (command.empty()) {
    std::string given;
    for (const std::string& word : line.words) given += (given.empty() ? "" : " ") + word;
    base::ErrorExit(base::Error(given.empty() ? "no command (see velmora-service --help)"
                                              : "unknown command or wrong operands: \"" + given +
                                                    "\" (see velmora-service --help)"));
  }
  std::filesystem::path dir = line.flags.count("data") ? std::filesystem::path(line.Flag("data"))
                                                       : OrExit(DefaultDataDir());
  std::unique_ptr<store::Database> db = OrExit(OpenDataDir(dir));
  const std::vector<std::string>& w = line.words;
  if (command == "serve") return Serve(*db, line);
  if (command == "user add") std::cout << OrExit(store::AddUser(*db, w[2], line.Flag("name"))) << "\n";
  if (command == "user token") std::cout << OrExit(store::AddToken(*db, w[2])) << "\n";
  if (command == "user list") PrintUsers(*db);
  if (command == "site add") std::cout << OrExit(store::AddSite(*db, w[2], w[3])) << "\n";
  if (command == "site list") PrintSites(*db);
  std::cout << std::flush;
  return 0;
}

}  // namespace velmora::service
