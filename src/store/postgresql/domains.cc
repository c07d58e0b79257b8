// The host names sites are served on besides their own. A change sends the
// change notice: every process finds sites by their domains anew.
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"

namespace velmora::store::postgresql {
namespace {

// The id of the site named `name`, its row shared-locked so that no removal
// of the site runs beside the change; Error(kNotYourSite) when there is none.
base::Result<std::string> LockedSiteId(Connection& c, const std::string& name) {
  base::Result<Rows> site = c.Run("SELECT id FROM sites WHERE name = $1 FOR SHARE", {Param::Text(name)});
  if (!site.ok()) return site.error();
  if (site->size() == 0) return base::Error(kNotYourSite);
  return site->Text(0, 0);
}

}  // namespace

base::Status PostgresStore::AddDomain(const std::string& name, const std::string& host) {
  return Write(
      [&](Connection& c) -> base::Status {
        base::Result<std::string> id = LockedSiteId(c, name);
        if (!id.ok()) return id.error();
        // A process adding the same host beside this one: the insert waits
        // for it, and the holder read after it is the one that won.
        base::Status added = c.Exec("INSERT INTO site_domains (host, site) VALUES ($1, $2) ON CONFLICT (host) DO NOTHING",
                                    {Param::Text(host), Param::Text(*id)});
        if (!added.ok()) return added;
        base::Result<Rows> holder = c.Run("SELECT site FROM site_domains WHERE host = $1", {Param::Text(host)});
        if (!holder.ok()) return holder.error();
        if (holder->size() == 0 || holder->Text(0, 0) != *id) return base::Error(kDomainTaken);
        return base::OkStatus();
      },
      true);
}

base::Status PostgresStore::RemoveDomain(const std::string& name, const std::string& host) {
  return Write(
      [&](Connection& c) -> base::Status {
        base::Result<std::string> id = LockedSiteId(c, name);
        if (!id.ok()) return id.error();
        base::Result<std::int64_t> removed = Change(c, "DELETE FROM site_domains WHERE host = $1 AND site = $2",
                                                    {Param::Text(host), Param::Text(*id)});
        if (!removed.ok()) return removed.error();
        return *removed == 0 ? base::Status(base::Error(kUnknownDomain)) : base::OkStatus();
      },
      true);
}

base::Result<std::optional<std::string>> PostgresStore::SiteOfDomain(const std::string& host) {
  std::optional<std::string> found;
  base::Status status = Query([&](Connection& c) -> base::Status {
    base::Result<Rows> rows = c.Run(
        "SELECT sites.name FROM site_domains JOIN sites ON sites.id = site_domains.site WHERE host = $1",
        {Param::Text(host)});
    if (!rows.ok()) return rows.error();
    if (rows->size() > 0) found = rows->Text(0, 0);
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return found;
}

}  // namespace velmora::store::postgresql
