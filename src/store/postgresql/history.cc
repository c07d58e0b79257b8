#include "store/postgresql/history.h"

#include <set>

#include "store/postgresql/queries.h"

namespace velmora::store::postgresql {

base::Result<Trimmed> AddEntry(Connection& c, const std::string& site_id, const HistoryEntry& entry,
                               const std::string& uid, const std::string& pin, int keep) {
  base::Status status = c.Exec("UPDATE sites SET root = $1, project = $2, changed = $3 WHERE id = $4",
                               {Param::Text(entry.root), Param::Text(entry.project), Param::Int(entry.time),
                                Param::Text(site_id)});
  if (!status.ok()) return status.error();
  status = c.Exec(
      "INSERT INTO deploys (site, root, project, time, uid, pin, rollback) "
      "VALUES ($1, $2, $3, $4, nullif($5, ''), nullif($6, ''), $7)",
      {Param::Text(site_id), Param::Text(entry.root), Param::Text(entry.project), Param::Int(entry.time),
       Param::Text(uid), Param::Text(pin), Param::Text(entry.rollback ? "true" : "false")});
  if (!status.ok()) return status.error();
  return TrimSite(c, site_id, keep);
}

base::Result<Trimmed> TrimSite(Connection& c, const std::string& site_id, int keep) {
  Trimmed trimmed;
  base::Status locked = c.Exec("SELECT 1 FROM sites WHERE id = $1 FOR UPDATE", {Param::Text(site_id)});
  if (!locked.ok()) return locked.error();
  base::Result<Rows> dropped = c.Run(
      "SELECT seq, coalesce(pin, '') FROM deploys WHERE site = $1 ORDER BY seq DESC OFFSET $2",
      {Param::Text(site_id), Param::Int(keep)});
  if (!dropped.ok()) return dropped.error();
  if (dropped->size() == 0) return trimmed;
  std::vector<std::string> pins;
  for (int i = 0; i < dropped->size(); ++i) {
    if (!dropped->Bytes(i, 1).empty()) pins.push_back(dropped->Text(i, 1));
  }
  base::Status status = c.Exec("DELETE FROM deploys WHERE site = $1 AND seq <= $2",
                               {Param::Text(site_id), Param::Int(dropped->Int(0, 0))});
  if (!status.ok()) return status.error();
  trimmed.entries = dropped->size();
  base::Result<std::int64_t> released = ReleasePins(c, pins);
  if (!released.ok()) return released.error();
  trimmed.pins = *released;
  return trimmed;
}

base::Result<std::int64_t> ReleasePins(Connection& c, const std::vector<std::string>& pins) {
  std::int64_t released = 0;
  for (const std::string& pin : std::set<std::string>(pins.begin(), pins.end())) {
    const Param id = Param::Text(pin);
    base::Result<bool> adopted = HasRow(c, "SELECT 1 FROM pins WHERE request = $1 AND adopted FOR UPDATE", {id});
    if (!adopted.ok()) return adopted.error();
    if (!*adopted) continue;
    base::Result<bool> held = HasRow(c, "SELECT 1 FROM deploys WHERE pin = $1 LIMIT 1", {id});
    if (!held.ok()) return held.error();
    if (*held) continue;
    for (const char* sql : {"DELETE FROM pin_blocks WHERE pin = $1", "DELETE FROM pins WHERE request = $1",
                            "DELETE FROM upload_requests WHERE id = $1"}) {
      base::Status status = c.Exec(sql, {id});
      if (!status.ok()) return status.error();
    }
    ++released;
  }
  return released;
}

}  // namespace velmora::store::postgresql
