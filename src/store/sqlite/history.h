// The SQLite store's handling of site histories inside a transaction: the
// trimming to the kept entries and the release of the pins that only
// dropped entries held.
#ifndef VELMORA_STORE_SQLITE_HISTORY_H_
#define VELMORA_STORE_SQLITE_HISTORY_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "store/records.h"
#include "store/sqlite/database.h"

namespace velmora::store::sqlite {

// A new entry of the site `site_id`'s history, made its current root and
// project record at `entry.time`; `uid` is "" for a rollback. The site's
// history is then trimmed to `keep` entries.
base::Result<Trimmed> AddEntry(Connection& c, const std::string& site_id, const HistoryEntry& entry,
                               const std::string& uid, const std::string& pin, int keep);

// Keeps the newest `keep` entries of the site's history; releases the pins
// that only the dropped entries held.
base::Result<Trimmed> TrimSite(Connection& c, const std::string& site_id, int keep);

// Deletes each adopted pin of `pins` that no history entry refers to any
// more, with its record of blocks and its upload request; returns how many.
base::Result<std::int64_t> ReleasePins(Connection& c, const std::vector<std::string>& pins);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_HISTORY_H_
