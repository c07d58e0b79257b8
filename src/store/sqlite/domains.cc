// The host names sites are served on besides their own.
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// The id of the site named `name`; Error(kNotYourSite) when there is none.
base::Result<std::string> SiteId(Connection& c, const std::string& name) {
  base::Result<Statement> site = c.Prepare("SELECT id FROM sites WHERE name = ?");
  if (!site.ok()) return site.error();
  base::Result<bool> row = site->Text(1, name).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kNotYourSite);
  return site->TextAt(0);
}

}  // namespace

// The site lookup, the holder check and the insert run in one write transaction, so no other
// writer can take the host between the check and the insert.
base::Status SqliteStore::AddDomain(const std::string& name, const std::string& host) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<std::string> id = SiteId(c, name);
    if (!id.ok()) return id.error();
    base::Result<Statement> holder = c.Prepare("SELECT site FROM site_domains WHERE host = ?");
    if (!holder.ok()) return holder.error();
    base::Result<bool> held = holder->Text(1, host).Step();
    if (!held.ok()) return held.error();
    // Adding a host the site already has succeeds without a second insert, so repeating the call
    // is harmless; a host held by another site fails with kDomainTaken and changes nothing.
    if (*held) return holder->TextAt(0) == *id ? base::OkStatus() : base::Status(base::Error(kDomainTaken));
    base::Result<std::int64_t> added = Change(c, "INSERT INTO site_domains (host, site) VALUES (?, ?)", {host, *id});
    return added.ok() ? base::OkStatus() : base::Status(added.error());
  });
}

base::Status SqliteStore::RemoveDomain(const std::string& name, const std::string& host) {
  return db_->Write([&](Connection& c) -> base::Status {
    base::Result<std::string> id = SiteId(c, name);
    if (!id.ok()) return id.error();
    // The DELETE matches host and site together, so a host held by another site is left in place.
    base::Result<std::int64_t> removed = Change(c, "DELETE FROM site_domains WHERE host = ? AND site = ?", {host, *id});
    if (!removed.ok()) return removed.error();
    // No row changed means the host was not this site's, whether it is free or held by another
    // site; both cases give kUnknownDomain.
    return *removed == 0 ? base::Status(base::Error(kUnknownDomain)) : base::OkStatus();
  });
}

base::Result<std::optional<std::string>> SqliteStore::SiteOfDomain(const std::string& host) {
  std::optional<std::string> found;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query =
        c.Prepare("SELECT sites.name FROM site_domains JOIN sites ON sites.id = site_domains.site WHERE host = ?");
    if (!query.ok()) return query.error();
    // Each row overwrites `found`; with no row it stays empty, so an unknown host is an ok result
    // holding nothing rather than an error.
    return query->Text(1, host).Each([&](const Statement& row) { found = row.TextAt(0); });
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::sqlite
