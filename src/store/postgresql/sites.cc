// Sites and their deploys.
#include <map>

#include "store/clock.h"
#include "store/postgresql/history.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"
#include "store/secrets.h"

namespace velmora::store::postgresql {
namespace {

// Every site, or those of the owner `uid` when it is not empty, by name
// (byte order, as SQLite sorts), with their domains.
base::Result<std::vector<Site>> QuerySites(Connection& c, const std::string& uid) {
  // Returns one row per site with its owner's email, plus the name and time of the owner's latest
  // pin of the site's root (newest time, then highest seq), or '' and 0 when there is none. WHERE
  // $1 = '' keeps the single parameter bound in both forms and is true for the empty uid; COLLATE
  // "C" sorts by bytes.
  base::Result<Rows> rows = c.Run(
      std::string("SELECT sites.id, sites.name, users.email, sites.root, sites.project, coalesce(pin.name, ''), "
                  "coalesce(pin.time, 0) FROM sites JOIN users ON users.uid = sites.owner "
                  "LEFT JOIN LATERAL (SELECT name, time FROM pins WHERE pins.uid = sites.owner AND "
                  "pins.root = sites.root ORDER BY time DESC, seq DESC LIMIT 1) AS pin ON true ") +
          (uid.empty() ? "WHERE $1 = ''" : "WHERE sites.owner = $1") + " ORDER BY sites.name COLLATE \"C\"",
      {Param::Text(uid)});
  if (!rows.ok()) return rows.error();
  std::vector<Site> sites;
  // Maps each site's id to its index, so domain rows attach to their site in one pass.
  std::map<std::string, std::size_t> by_id;
  for (int i = 0; i < rows->size(); ++i) {
    sites.push_back({rows->Text(i, 0), rows->Text(i, 1), rows->Text(i, 2), rows->Text(i, 3), rows->Text(i, 4),
                     rows->Text(i, 5), rows->Int(i, 6), {}});
    by_id[sites.back().id] = sites.size() - 1;
  }
  // With no site there are no domains to look for.
  if (sites.empty()) return sites;
  // Rows are sorted by host, so each site's list comes in byte order; for an owner, the join keeps
  // only that owner's domains.
  base::Result<Rows> domains = c.Run(
      std::string("SELECT site_domains.site, site_domains.host FROM site_domains ") +
          (uid.empty() ? "WHERE $1 = ''" : "JOIN sites ON sites.id = site_domains.site WHERE sites.owner = $1") +
          " ORDER BY site_domains.host COLLATE \"C\"",
      {Param::Text(uid)});
  if (!domains.ok()) return domains.error();
  for (int i = 0; i < domains->size(); ++i) {
    auto site = by_id.find(domains->Text(i, 0));
    // Rows for sites not in the list are skipped.
    if (site != by_id.end()) sites[site->second].domains.push_back(domains->Text(i, 1));
  }
  return sites;
}

}  // namespace

// The id is made before the transaction as "s_" followed by 16 random letters. The owner is found
// by email and any error is returned as is; created and changed both get the same time through $4.
base::Result<std::string> PostgresStore::AddSite(const std::string& email, const std::string& name) {
  const std::string id = "s_" + RandomLetters(16);
  base::Status status = Write(
      [&](Connection& c) -> base::Status {
        base::Result<User> owner = UserByEmail(c, email);
        if (!owner.ok()) return owner.error();
        base::Result<bool> taken = HasRow(c, "SELECT 1 FROM sites WHERE name = $1", {Param::Text(name)});
        if (!taken.ok()) return taken.error();
        // The name is checked first so a taken name gives kSiteTaken; when two processes race, the
        // unique name decides at insert.
        if (*taken) return base::Error(kSiteTaken);
        base::Status done =
            c.Exec("INSERT INTO sites (id, name, owner, created, changed) VALUES ($1, $2, $3, $4, $4)",
                   {Param::Text(id), Param::Text(name), Param::Text(owner->uid), Param::Int(NowSeconds())});
        // Another process took the name since it was looked for.
        if (!done.ok() && c.failed_state() == kUniqueViolation) return base::Error(kSiteTaken);
        return done;
      },
      true);
  if (!status.ok()) return status.error();
  return id;
}

base::Result<std::vector<Site>> PostgresStore::ListSites() {
  base::Result<std::vector<Site>> sites = std::vector<Site>();
  base::Status status = Read([&](Connection& c) -> base::Status {
    // The empty uid selects every site.
    sites = QuerySites(c, "");
    return sites.ok() ? base::OkStatus() : base::Status(sites.error());
  });
  if (!status.ok()) return status.error();
  return sites;
}

base::Result<std::vector<Site>> PostgresStore::SitesOf(const std::string& uid) {
  base::Result<std::vector<Site>> sites = std::vector<Site>();
  base::Status status = Read([&](Connection& c) -> base::Status {
    sites = QuerySites(c, uid);
    return sites.ok() ? base::OkStatus() : base::Status(sites.error());
  });
  if (!status.ok()) return status.error();
  return sites;
}

base::Status PostgresStore::Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                                   const std::string& project, int keep) {
  return Write(
      [&](Connection& c) -> base::Status {
        // FOR UPDATE locks the site row, so deploys to one site run one after another. A site of
        // another owner, or no site, reads as kNotYourSite.
        base::Result<bool> owned = HasRow(c, "SELECT 1 FROM sites WHERE id = $1 AND owner = $2 FOR UPDATE",
                                          {Param::Text(site_id), Param::Text(uid)});
        if (!owned.ok()) return owned.error();
        if (!*owned) return base::Error(kNotYourSite);
        // The pin this deploy holds: one no site holds yet when there is
        // one, so that a pin the user made of the same root by itself stays
        // theirs. Locked, so that no trim releases it meanwhile.
        base::Result<Rows> pin = c.Run(
            "SELECT request FROM pins WHERE uid = $1 AND root = $2 ORDER BY adopted, time DESC, seq DESC LIMIT 1 "
            "FOR UPDATE",
            {Param::Text(uid), Param::Text(root)});
        if (!pin.ok()) return pin.error();
        if (pin->size() == 0) return base::Error(kRootNotPinned);
        // ORDER BY adopted puts pins that no site holds first. With an adopted pin from today and
        // an unadopted one from yesterday of the same root, yesterday's pin is taken.
        const std::string request = pin->Text(0, 0);
        // From here the pin counts as held by site histories rather than by its user.
        base::Status adopted = c.Exec("UPDATE pins SET adopted = true WHERE request = $1", {Param::Text(request)});
        if (!adopted.ok()) return adopted;
        // The entry is a deploy, not a rollback. AddEntry gets the deployer's uid, the pin and
        // keep, and only its status is kept.
        HistoryEntry entry{NowSeconds(), root, project, "", false};
        base::Result<Trimmed> added = AddEntry(c, site_id, entry, uid, request, keep);
        return added.ok() ? base::OkStatus() : base::Status(added.error());
      },
      true);
}

// Without root, takes the newest history entry whose root differs from the current one: roots r1,
// r2, r3 with r3 current give r2, and r1, r3, r3 give r1. With root, takes the newest entry of
// that root.
base::Result<HistoryEntry> PostgresStore::Rollback(const std::string& name, const std::string& root, int keep) {
  HistoryEntry entry;
  base::Status status = Write(
      [&](Connection& c) -> base::Status {
        base::Result<Rows> site = c.Run("SELECT id, root FROM sites WHERE name = $1 FOR UPDATE", {Param::Text(name)});
        if (!site.ok()) return site.error();
        if (site->size() == 0) return base::Error(kNotYourSite);
        const std::string site_id = site->Text(0, 0), current = site->Text(0, 1);
        // A named root equal to the current one is refused before the history is searched.
        if (!root.empty() && root == current) return base::Error(kAlreadyAtRoot);
        base::Result<Rows> target = c.Run(
            root.empty() ? "SELECT root, project, coalesce(pin, '') FROM deploys WHERE site = $1 AND root != $2 "
                           "ORDER BY seq DESC LIMIT 1"
                         : "SELECT root, project, coalesce(pin, '') FROM deploys WHERE site = $1 AND root = $2 "
                           "ORDER BY seq DESC LIMIT 1",
            {Param::Text(site_id), Param::Text(root.empty() ? current : root)});
        if (!target.ok()) return target.error();
        // kNoEarlierRoot when no entry has another root; kRootNotInHistory when the named root was
        // never deployed.
        if (target->size() == 0) return base::Error(root.empty() ? kNoEarlierRoot : kRootNotInHistory);
        // The rollback entry reuses the chosen entry's root, project and pin ('' when it had
        // none), and is added with an empty uid.
        entry = HistoryEntry{NowSeconds(), target->Text(0, 0), target->Text(0, 1), "", true};
        base::Result<Trimmed> added = AddEntry(c, site_id, entry, "", target->Text(0, 2), keep);
        return added.ok() ? base::OkStatus() : base::Status(added.error());
      },
      true);
  if (!status.ok()) return status.error();
  return entry;
}

base::Status PostgresStore::RemoveSite(const std::string& name) {
  return Write(
      [&](Connection& c) -> base::Status {
        base::Result<Rows> site = c.Run("SELECT id FROM sites WHERE name = $1 FOR UPDATE", {Param::Text(name)});
        if (!site.ok()) return site.error();
        if (site->size() == 0) return base::Error(kNotYourSite);
        const std::string id = site->Text(0, 0);
        // The pins are read before the deploys that name them are deleted, then handed to
        // ReleasePins once nothing of the site refers to them.
        base::Result<Rows> held =
            c.Run("SELECT DISTINCT pin FROM deploys WHERE site = $1 AND pin IS NOT NULL", {Param::Text(id)});
        if (!held.ok()) return held.error();
        std::vector<std::string> pins;
        for (int i = 0; i < held->size(); ++i) pins.push_back(held->Text(i, 0));
        // Deploys and domains are deleted before the site, because both tables reference its id.
        for (const char* sql : {"DELETE FROM deploys WHERE site = $1", "DELETE FROM site_domains WHERE site = $1",
                                "DELETE FROM sites WHERE id = $1"}) {
          base::Status done = c.Exec(sql, {Param::Text(id)});
          if (!done.ok()) return done;
        }
        base::Result<std::int64_t> released = ReleasePins(c, pins);
        return released.ok() ? base::OkStatus() : base::Status(released.error());
      },
      true);
}

base::Result<std::vector<HistoryEntry>> PostgresStore::History(const std::string& name) {
  std::vector<HistoryEntry> entries;
  base::Status status = Read([&](Connection& c) -> base::Status {
    // An unknown name is an error rather than an empty history.
    base::Result<bool> known = HasRow(c, "SELECT 1 FROM sites WHERE name = $1", {Param::Text(name)});
    if (!known.ok()) return known.error();
    if (!*known) return base::Error(kNotYourSite);
    // Entries come newest first by seq; the left join gives '' for entries with no uid, such as an
    // operator's rollback.
    base::Result<Rows> rows = c.Run(
        "SELECT deploys.time, deploys.root, deploys.project, coalesce(users.email, ''), deploys.rollback "
        "FROM deploys JOIN sites ON sites.id = deploys.site LEFT JOIN users ON users.uid = deploys.uid "
        "WHERE sites.name = $1 ORDER BY deploys.seq DESC",
        {Param::Text(name)});
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows->size(); ++i) {
      entries.push_back({rows->Int(i, 0), rows->Text(i, 1), rows->Text(i, 2), rows->Text(i, 3), rows->Bool(i, 4)});
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return entries;
}

base::Result<std::optional<Deployed>> PostgresStore::DeployedSite(const std::string& name) {
  std::optional<Deployed> found;
  base::Status status = Query([&](Connection& c) -> base::Status {
    // root != '' makes a site that was never deployed (its root is the default '') read as not
    // found, as an unknown name does. changed is the time of its latest history entry.
    base::Result<Rows> rows =
        c.Run("SELECT root, project, changed FROM sites WHERE name = $1 AND root != ''", {Param::Text(name)});
    if (!rows.ok()) return rows.error();
    if (rows->size() > 0) found = Deployed{rows->Text(0, 0), rows->Text(0, 1), rows->Int(0, 2)};
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::postgresql
