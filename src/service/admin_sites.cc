// The site commands: sites, their history and rollback, their domains.
#include <iostream>

#include "base/text.h"
#include "gateway/host_route.h"
#include "service/admin_commands.h"
#include "service/admin_text.h"
#include "service/commands.h"
#include "store/names.h"

namespace velmora::service {
namespace {

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  // Comma-separated and each one escaped; an empty list gives an empty string, which SiteList
  // shows as "-".
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + Escaped(text);
  return joined;
}

// The host name HOST of a domain command, in lower case.
std::string DomainOperand(const Invocation& call) { return base::LowerAscii(call.operands[1]); }

}  // namespace

void SiteAdd(const Invocation& call) {
  const std::string& name = call.operands[1];
  if (!store::ValidSiteName(name)) Exit(base::Error(store::kBadSiteName));
  // "ipfs" passes the name check but is still refused as reserved.
  if (name == "ipfs") Exit(base::Error(store::kReservedSiteName));
  std::cout << OrExit(call.store.AddSite(call.operands[0], name)) << "\n";
}

void SiteList(const Invocation& call) {
  std::vector<store::Site> sites = OrExit(call.store.ListSites());
  std::cout << "SITE\tID\tOWNER\tROOT\tPIN\tDOMAINS\n";
  for (const store::Site& site : sites) {
    // A site without a pin shows "-"; otherwise its pin name and the time it was pinned, in UTC.
    std::string pin = site.pin_name.empty() ? "-" : Escaped(site.pin_name) + " (pinned " + UtcTime(site.pin_time) + ")";
    std::cout << Escaped(site.name) << "\t" << Escaped(site.id) << "\t" << Escaped(site.owner_email) << "\t"
              << (site.root.empty() ? "-" : Escaped(site.root)) << "\t" << pin << "\t"
              << (site.domains.empty() ? "-" : Joined(site.domains)) << "\n";
  }
}

void SiteHistory(const Invocation& call) {
  std::vector<store::HistoryEntry> entries = OrExit(call.store.History(call.operands[0]));
  std::cout << "TIME\tROOT\tBY\n";
  for (const store::HistoryEntry& entry : entries) {
    // A rollback entry shows "rollback" in place of who made it.
    std::cout << UtcTime(entry.time) << "\t" << Escaped(entry.root) << "\t"
              << (entry.rollback ? "rollback" : Escaped(entry.by)) << "\n";
  }
}

void SiteRollback(const Invocation& call) {
  // A bad --keep exits before the store is touched; without a second operand, Rollback is given an
  // empty root.
  const CollectSettings settings = CollectSettingsOf(call.line);
  const std::string root = call.operands.size() > 1 ? call.operands[1] : "";
  const store::HistoryEntry entry = OrExit(call.store.Rollback(call.operands[0], root, settings.keep));
  std::cout << Escaped(call.operands[0]) << " now serves " << Escaped(entry.root) << "\n";
}

void SiteRemove(const Invocation& call) {
  OrExit(call.store.RemoveSite(call.operands[0]));
  std::cout << "removed site " << Escaped(call.operands[0]) << "; gc frees the blocks only it held\n";
}

void SiteDomainAdd(const Invocation& call) {
  const std::string& site = call.operands[0];
  // Lower-cased before the checks and the store, so Example.org and example.org are the same
  // domain.
  const std::string host = DomainOperand(call);
  if (!gateway::IsDomainName(host)) {
    // The message quotes the operand as it was typed, not lower-cased.
    Exit(base::Error("invalid domain \"" + call.operands[1] +
                     "\": want a host name such as www.example.org, of letters, digits, hyphens and dots "
                     "(an international name in its xn-- form)"));
  }
  // The site domain is lower-cased too, so the comparison below ignores case on both sides.
  const std::string domain = base::LowerAscii(call.line.Flag("site-domain", kDefaultSiteDomain));
  // The leading dot keeps myexample.org from matching example.org, while example.org itself and
  // a.example.org are both refused.
  if (host == domain || host.ends_with("." + domain)) {
    Exit(base::Error("domain \"" + host + "\" lies under the site domain " + domain +
                     ", where sites are served by their names (see --site-domain)"));
  }
  base::Status added = call.store.AddDomain(site, host);
  // Only the taken-domain error gets a message naming the holder; any other failure goes to OrExit
  // below.
  if (!added.ok() && added.error().message() == store::kDomainTaken) {
    // When no holder is found, the message names no site.
    const std::optional<std::string> holder = OrExit(call.store.SiteOfDomain(host));
    Exit(base::Error("domain \"" + host + "\" belongs to " + (holder ? "site " + *holder : "another site") +
                     "; remove it there first"));
  }
  OrExit(added);
  std::cout << Escaped(site) << " is served on " << host << " too\n";
}

void SiteDomainRemove(const Invocation& call) {
  const std::string& site = call.operands[0];
  const std::string host = DomainOperand(call);
  base::Status removed = call.store.RemoveDomain(site, host);
  // An unknown domain gets a message naming the site and host; other errors go to OrExit.
  if (!removed.ok() && removed.error().message() == store::kUnknownDomain) {
    Exit(base::Error("site " + site + " has no domain \"" + host + "\""));
  }
  OrExit(removed);
  std::cout << Escaped(site) << " is no longer served on " << Escaped(host) << "\n";
}

}  // namespace velmora::service
