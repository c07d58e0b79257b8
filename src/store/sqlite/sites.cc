// Sites and their deploys.
#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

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
    return query->Each([&](const Statement& row) {
      sites.push_back({row.TextAt(0), row.TextAt(1), row.TextAt(2), row.TextAt(3), row.TextAt(4), row.TextAt(5),
                       row.IntAt(6)});
    });
  });
  if (!status.ok()) return status.error();
  return sites;
}

}  // namespace

base::Result<std::string> SqliteStore::AddSite(const std::string& email, const std::string& name) {
  std::string id = "s_" + RandomLetters(16);
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<User> owner = UserByEmail(c, email);
    if (!owner.ok()) return owner.error();
    base::Result<bool> taken = HasRow(c, "SELECT 1 FROM sites WHERE name = ?", {name});
    if (!taken.ok()) return taken.error();
    if (*taken) return base::Error(kSiteTaken);
    base::Result<Statement> insert = c.Prepare("INSERT INTO sites (id, name, owner, created) VALUES (?, ?, ?, ?)");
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
                                 const std::string& project) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<bool> owned = HasRow(c, "SELECT 1 FROM sites WHERE id = ? AND owner = ?", {site_id, uid});
    if (!owned.ok()) return owned.error();
    if (!*owned) return base::Error(kNotYourSite);
    base::Result<bool> pinned = HasRow(c, "SELECT 1 FROM pins WHERE uid = ? AND root = ?", {uid, root});
    if (!pinned.ok()) return pinned.error();
    if (!*pinned) return base::Error(kRootNotPinned);
    base::Result<Statement> update = c.Prepare("UPDATE sites SET root = ?, project = ? WHERE id = ?");
    if (!update.ok()) return update.error();
    base::Status status = update->Text(1, root).Text(2, project).Text(3, site_id).Run();
    if (!status.ok()) return status;
    base::Result<Statement> deploy =
        c.Prepare("INSERT INTO deploys (site, root, project, time) VALUES (?, ?, ?, ?)");
    if (!deploy.ok()) return deploy.error();
    return deploy->Text(1, site_id).Text(2, root).Text(3, project).Int(4, NowSeconds()).Run();
  });
}

base::Result<std::vector<HistoryEntry>> SqliteStore::History(const std::string& name) {
  std::vector<HistoryEntry> entries;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<bool> known = HasRow(c, "SELECT 1 FROM sites WHERE name = ?", {name});
    if (!known.ok()) return known.error();
    if (!*known) return base::Error(kNotYourSite);
    base::Result<Statement> query = c.Prepare(
        "SELECT deploys.time, deploys.root FROM deploys JOIN sites ON sites.id = deploys.site "
        "WHERE sites.name = ? ORDER BY deploys.seq DESC");
    if (!query.ok()) return query.error();
    return query->Text(1, name).Each([&](const Statement& row) { entries.push_back({row.IntAt(0), row.TextAt(1)}); });
  });
  if (!status.ok()) return status.error();
  return entries;
}

base::Result<std::optional<Deployed>> SqliteStore::DeployedSite(const std::string& name) {
  std::optional<Deployed> found;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT root, project FROM sites WHERE name = ? AND root != ''");
    if (!query.ok()) return query.error();
    return query->Text(1, name).Each([&](const Statement& row) { found = Deployed{row.TextAt(0), row.TextAt(1)}; });
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::sqlite
