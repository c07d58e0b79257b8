/*
 * Records deploys in a site's history and trims that history, all through the caller's Connection
 * inside its transaction. AddEntry points the site at the new root and project, appends a deploys
 * row and then calls TrimSite. TrimSite deletes every entry past the newest `keep` and passes
 * their pins to ReleasePins. ReleasePins removes each pin that no remaining entry refers to,
 * together with its held blocks and upload request.
 */
#include "store/sqlite/history.h"

#include <set>

#include "store/sqlite/lookups.h"

namespace velmora::store::sqlite {

base::Result<Trimmed> AddEntry(Connection& c, const std::string& site_id, const HistoryEntry& entry,
                               const std::string& uid, const std::string& pin, int keep) {
  base::Result<Statement> update = c.Prepare("UPDATE sites SET root = ?, project = ?, changed = ? WHERE id = ?");
  if (!update.ok()) return update.error();
  base::Status status = update->Text(1, entry.root).Text(2, entry.project).Int(3, entry.time).Text(4, site_id).Run();
  if (!status.ok()) return status.error();
  // nullif stores an empty uid or pin as NULL, so a rollback records no uid and an entry without a
  // pin records no pin.
  base::Result<Statement> insert = c.Prepare(
      "INSERT INTO deploys (site, root, project, time, uid, pin, rollback) "
      "VALUES (?, ?, ?, ?, nullif(?, ''), nullif(?, ''), ?)");
  if (!insert.ok()) return insert.error();
  status = insert->Text(1, site_id)
               .Text(2, entry.root)
               .Text(3, entry.project)
               .Int(4, entry.time)
               .Text(5, uid)
               .Text(6, pin)
               .Int(7, entry.rollback ? 1 : 0)
               .Run();
  if (!status.ok()) return status.error();
  return TrimSite(c, site_id, keep);
}

base::Result<Trimmed> TrimSite(Connection& c, const std::string& site_id, int keep) {
  Trimmed trimmed;
  std::vector<std::int64_t> dropped;
  std::vector<std::string> pins;
  base::Result<Statement> query =
      c.Prepare("SELECT seq, coalesce(pin, '') FROM deploys WHERE site = ? ORDER BY seq DESC LIMIT -1 OFFSET ?");
  if (!query.ok()) return query.error();
  base::Status status = query->Text(1, site_id).Int(2, keep).Each([&](const Statement& row) {
    dropped.push_back(row.IntAt(0));
    if (!row.TextAt(1).empty()) pins.push_back(row.TextAt(1));
  });
  if (!status.ok()) return status.error();
  // Nothing past `keep` means nothing to delete or release, and the zero counts are returned.
  if (dropped.empty()) return trimmed;
  base::Result<Statement> drop = c.Prepare("DELETE FROM deploys WHERE site = ? AND seq <= ?");
  if (!drop.ok()) return drop.error();
  // dropped.front() is the highest dropped seq, so one `seq <= front` delete removes every dropped
  // row; in the example above it deletes seqs 2 and 1.
  status = drop->Text(1, site_id).Int(2, dropped.front()).Run();
  if (!status.ok()) return status.error();
  trimmed.entries = static_cast<std::int64_t>(dropped.size());
  base::Result<std::int64_t> released = ReleasePins(c, pins);
  if (!released.ok()) return released.error();
  trimmed.pins = *released;
  return trimmed;
}

base::Result<std::int64_t> ReleasePins(Connection& c, const std::vector<std::string>& pins) {
  std::int64_t released = 0;
  // The set collapses duplicates, so a pin named by several dropped entries is checked and counted
  // once.
  for (const std::string& pin : std::set<std::string>(pins.begin(), pins.end())) {
    // A pin is released only when it is adopted and no deploys row, of any site, still names it.
    base::Result<bool> free = HasRow(c,
                                     "SELECT 1 FROM pins WHERE request = ?1 AND adopted = 1 AND "
                                     "NOT EXISTS (SELECT 1 FROM deploys WHERE pin = ?1)",
                                     {pin});
    if (!free.ok()) return free.error();
    if (!*free) continue;
    for (const char* sql : {"DELETE FROM held_blocks WHERE request = ?", "DELETE FROM pins WHERE request = ?",
                            "DELETE FROM upload_requests WHERE id = ?"}) {
      // A statement that deletes no row is not an error, so a pin with no held blocks is still
      // released.
      base::Result<std::int64_t> changed = Change(c, sql, {pin});
      if (!changed.ok()) return changed.error();
    }
    ++released;
  }
  return released;
}

}  // namespace velmora::store::sqlite
