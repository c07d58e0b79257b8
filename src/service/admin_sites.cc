// The site commands: sites, their history and rollback.
#include <iostream>

#include "service/admin_commands.h"
#include "service/admin_text.h"
#include "store/names.h"

namespace velmora::service {

void SiteAdd(const Invocation& call) {
  const std::string& name = call.operands[1];
  if (!store::ValidSiteName(name)) Exit(base::Error(store::kBadSiteName));
  if (name == "ipfs") Exit(base::Error(store::kReservedSiteName));
  std::cout << OrExit(call.store.AddSite(call.operands[0], name)) << "\n";
}

void SiteList(const Invocation& call) {
  std::vector<store::Site> sites = OrExit(call.store.ListSites());
  std::cout << "SITE\tID\tOWNER\tROOT\tPIN\n";
  for (const store::Site& site : sites) {
    std::string pin = site.pin_name.empty() ? "-" : Escaped(site.pin_name) + " (pinned " + UtcTime(site.pin_time) + ")";
    std::cout << Escaped(site.name) << "\t" << Escaped(site.id) << "\t" << Escaped(site.owner_email) << "\t"
              << (site.root.empty() ? "-" : Escaped(site.root)) << "\t" << pin << "\n";
  }
}

void SiteHistory(const Invocation& call) {
  std::vector<store::HistoryEntry> entries = OrExit(call.store.History(call.operands[0]));
  std::cout << "TIME\tROOT\tBY\n";
  for (const store::HistoryEntry& entry : entries) {
    std::cout << UtcTime(entry.time) << "\t" << Escaped(entry.root) << "\t"
              << (entry.rollback ? "rollback" : Escaped(entry.by)) << "\n";
  }
}

void SiteRollback(const Invocation& call) {
  const CollectSettings settings = CollectSettingsOf(call.line);
  const std::string root = call.operands.size() > 1 ? call.operands[1] : "";
  const store::HistoryEntry entry = OrExit(call.store.Rollback(call.operands[0], root, settings.keep));
  std::cout << Escaped(call.operands[0]) << " now serves " << Escaped(entry.root) << "\n";
}

void SiteRemove(const Invocation& call) {
  OrExit(call.store.RemoveSite(call.operands[0]));
  std::cout << "removed site " << Escaped(call.operands[0]) << "; gc frees the blocks only it held\n";
}

}  // namespace velmora::service
