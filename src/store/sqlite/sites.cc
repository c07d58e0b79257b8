// Sites and their deploys.
#include <map>

#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/history.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// `where` is spliced into the SQL, and `param`, when not empty, is bound to its one parameter;
// ListSites passes both empty. A site's pin name and time come from its owner's newest pin of the
// site's root (latest time, then latest rowid). The LEFT JOIN keeps sites with no such pin.
// Domains are attached afterwards by a second query.
base::Result<std::vector<Site>> QuerySites(Database& db, const std::string& where, const std::string& param) {
  std::vector<Site> sites;
  base::Status status = db.Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare(
        "SELECT sites.id, sites.name, users.email, sites.root, sites.project, pin.name, pin.time FROM sites "
        "JOIN users ON users.uid = sites.owner "
        "LEFT JOIN pins AS pin ON pin.rowid = (SELECT rowid FROM pins WHERE pins.uid = sites.owner AND "
        "pins.root = sites.root ORDER BY time DESC, rowid DESC LIMIT 1) "
        + where + " ORDER BY sites.name");
    if (!query.ok()) return query.error();
    if (!param.empty()) query->Text(1, param);
    base::Status listed = query->Each([&](const Statement& row) {
      sites.push_back({row.TextAt(0), row.TextAt(1), row.TextAt(2), row.TextAt(3), row.TextAt(4), row.TextAt(5),
                       row.IntAt(6), {}});
    });
    // Stops when listing failed or found no site, skipping the domains query.
    if (!listed.ok() || sites.empty()) return listed;
    // The domains of the sites listed, matched up by id.
    std::map<std::string, Site*> by_id;
    for (Site& site : sites) by_id[site.id] = &site;
    // Reads every domain and drops those of sites not listed, so each kept site's domains come out
    // sorted by host.
    base::Result<Statement> domains = c.Prepare("SELECT site, host FROM site_domains ORDER BY host");
    if (!domains.ok()) return domains.error();
    return domains->Each([&](const Statement& row) {
      auto site = by_id.find(row.TextAt(0));
      if (site != by_id.end()) site->second->domains.push_back(row.TextAt(1));
    });
  });
  if (!status.ok()) return status.error();
  return sites;
}

}  // namespace

base::Result<std::string> SqliteStore::AddSite(const std::string& email, const std::string& name) {
  // The id is chosen before the transaction, so the value returned is the one inserted.
  std::string id = "s_" + RandomLetters(16);
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> owner = UserByEmail(c, email);
    if (!owner.ok()) return owner.error();
    base::Result<bool> taken = HasRow(c, "SELECT 1 FROM sites WHERE name = ?", {name});
    if (!taken.ok()) return taken.error();
    // Checking inside the same write transaction as the insert gives kSiteTaken rather than the
    // UNIQUE constraint's failure.
    if (*taken) return base::Error(kSiteTaken);
    base::Result<Statement> insert =
        c.Prepare("INSERT INTO sites (id, name, owner, created, changed) VALUES (?1, ?2, ?3, ?4, ?4)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, id).Text(2, name).Text(3, owner->uid).Int(4, NowSeconds()).Run();
  });
  if (!status.ok()) return status.error();
  return id;
}

base::Result<std::vector<Site>> SqliteStore::ListSites() { return QuerySites(*db_, "", ""); }

base::Result<std::vector<Site>> SqliteStore::SitesOf(const std::string& uid) {
  return QuerySites(*db_, "WHERE sites.owner = ?", uid);
}

base::Status SqliteStore::Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                                 const std::string& project, int keep) {
  return db_->Write([&](Connection& c) -> base::Status {
    // A site owned by someone else and one that does not exist both give kNotYourSite.
    base::Result<bool> owned = HasRow(c, "SELECT 1 FROM sites WHERE id = ? AND owner = ?", {site_id, uid});
    if (!owned.ok()) return owned.error();
    if (!*owned) return base::Error(kNotYourSite);
    // The pin this deploy holds: one no site holds yet when there is one,
    // so that a pin the user made of the same root by itself stays theirs.
    base::Result<Statement> pin = c.Prepare(
        "SELECT request FROM pins WHERE uid = ? AND root = ? ORDER BY adopted, time DESC, rowid DESC LIMIT 1");
    if (!pin.ok()) return pin.error();
    base::Result<bool> row = pin->Text(1, uid).Text(2, root).Step();
    if (!row.ok()) return row.error();
    if (!*row) return base::Error(kRootNotPinned);
    const std::string request = pin->TextAt(0);
    // Setting adopted is idempotent, so the count changed is not checked.
    base::Result<std::int64_t> adopted = Change(c, "UPDATE pins SET adopted = 1 WHERE request = ?", {request});
    if (!adopted.ok()) return adopted.error();
    HistoryEntry entry{NowSeconds(), root, project, "", false};
    // The trim result is dropped; only a failure matters here.
    base::Result<Trimmed> added = AddEntry(c, site_id, entry, uid, request, keep);
    return added.ok() ? base::OkStatus() : base::Status(added.error());
  });
}

// With an empty `root` the target is the newest history entry whose root differs from the current
// one; otherwise it is the newest entry with that root. Any user may trigger this, since no owner
// is checked.
base::Result<HistoryEntry> SqliteStore::Rollback(const std::string& name, const std::string& root, int keep) {
  HistoryEntry entry;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<Statement> site = c.Prepare("SELECT id, root FROM sites WHERE name = ?");
    if (!site.ok()) return site.error();
    base::Result<bool> row = site->Text(1, name).Step();
    if (!row.ok()) return row.error();
    if (!*row) return base::Error(kNotYourSite);
    const std::string site_id = site->TextAt(0), current = site->TextAt(1);
    if (!root.empty() && root == current) return base::Error(kAlreadyAtRoot);
    base::Result<Statement> target = c.Prepare(
        root.empty() ? "SELECT root, project, coalesce(pin, '') FROM deploys WHERE site = ?1 AND root != ?2 "
                       "ORDER BY seq DESC LIMIT 1"
                     : "SELECT root, project, coalesce(pin, '') FROM deploys WHERE site = ?1 AND root = ?2 "
                       "ORDER BY seq DESC LIMIT 1");
    if (!target.ok()) return target.error();
    // ?2 is the current root when none was asked for. With history roots A, B, A (oldest first)
    // and current A, `root != ?2` picks B.
    row = target->Text(1, site_id).Text(2, root.empty() ? current : root).Step();
    if (!row.ok()) return row.error();
    if (!*row) return base::Error(root.empty() ? kNoEarlierRoot : kRootNotInHistory);
    entry = HistoryEntry{NowSeconds(), target->TextAt(0), target->TextAt(1), "", true};
    // The rollback entry holds the same pin as the entry it copies, or "" when that entry held
    // none.
    base::Result<Trimmed> added = AddEntry(c, site_id, entry, "", target->TextAt(2), keep);
    return added.ok() ? base::OkStatus() : base::Status(added.error());
  });
  if (!status.ok()) return status.error();
  return entry;
}

base::Status SqliteStore::RemoveSite(const std::string& name) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<Statement> site = c.Prepare("SELECT id FROM sites WHERE name = ?");
    if (!site.ok()) return site.error();
    base::Result<bool> row = site->Text(1, name).Step();
    if (!row.ok()) return row.error();
    if (!*row) return base::Error(kNotYourSite);
    const std::string id = site->TextAt(0);
    std::vector<std::string> pins;
    // The pins are collected before the history rows that name them are deleted.
    base::Result<Statement> held = c.Prepare("SELECT DISTINCT pin FROM deploys WHERE site = ? AND pin IS NOT NULL");
    if (!held.ok()) return held.error();
    base::Status status = held->Text(1, id).Each([&](const Statement& pin) { pins.push_back(pin.TextAt(0)); });
    if (!status.ok()) return status;
    // The deploys and domains referencing the site go before the site row itself.
    for (const char* sql : {"DELETE FROM deploys WHERE site = ?", "DELETE FROM site_domains WHERE site = ?",
                            "DELETE FROM sites WHERE id = ?"}) {
      base::Result<std::int64_t> changed = Change(c, sql, {id});
      if (!changed.ok()) return changed.error();
    }
    // ReleasePins receives every distinct pin the deleted history held.
    base::Result<std::int64_t> released = ReleasePins(c, pins);
    return released.ok() ? base::OkStatus() : base::Status(released.error());
  });
}

base::Result<std::vector<HistoryEntry>> SqliteStore::History(const std::string& name) {
  std::vector<HistoryEntry> entries;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    // An unknown name is an error, unlike a known site with an empty history.
    base::Result<bool> known = HasRow(c, "SELECT 1 FROM sites WHERE name = ?", {name});
    if (!known.ok()) return known.error();
    if (!*known) return base::Error(kNotYourSite);
    base::Result<Statement> query = c.Prepare(
        "SELECT deploys.time, deploys.root, deploys.project, coalesce(users.email, ''), deploys.rollback "
        "FROM deploys JOIN sites ON sites.id = deploys.site LEFT JOIN users ON users.uid = deploys.uid "
        "WHERE sites.name = ? ORDER BY deploys.seq DESC");
    if (!query.ok()) return query.error();
    return query->Text(1, name).Each([&](const Statement& row) {
      entries.push_back({row.IntAt(0), row.TextAt(1), row.TextAt(2), row.TextAt(3), row.IntAt(4) != 0});
    });
  });
  if (!status.ok()) return status.error();
  return entries;
}

base::Result<std::optional<Deployed>> SqliteStore::DeployedSite(const std::string& name) {
  std::optional<Deployed> found;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query =
        c.Prepare("SELECT root, project, changed FROM sites WHERE name = ? AND root != ''");
    if (!query.ok()) return query.error();
    return query->Text(1, name).Each(
        [&](const Statement& row) { found = Deployed{row.TextAt(0), row.TextAt(1), row.IntAt(2)}; });
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::sqlite
