// The PostgreSQL store's handling of site histories inside a transaction:
// the trimming to the kept entries and the release of the pins that only
// dropped entries held.
#ifndef VELMORA_STORE_POSTGRESQL_HISTORY_H_
#define VELMORA_STORE_POSTGRESQL_HISTORY_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "store/postgresql/connection.h"
#include "store/records.h"

namespace velmora::store::postgresql {

// A new entry of the site `site_id`'s history, whose row the caller has
// locked, made its current root and project record at `entry.time`; `uid`
// is "" for a rollback. The site's history is then trimmed to `keep`
// entries.
base::Result<Trimmed> AddEntry(Connection& c, const std::string& site_id, const HistoryEntry& entry,
                               const std::string& uid, const std::string& pin, int keep);

// Keeps the newest `keep` entries of the site's history (locking the
// site's row first); releases the pins that only the dropped entries held.
base::Result<Trimmed> TrimSite(Connection& c, const std::string& site_id, int keep);

// Deletes each adopted pin of `pins` that no history entry refers to any
// more, with its record of blocks and its upload request; returns how
// many. Each pin's row is locked before the entries are looked at, so a
// deploy adopting it meanwhile either finishes first (and its entry is
// seen) or finds it gone.
base::Result<std::int64_t> ReleasePins(Connection& c, const std::vector<std::string>& pins);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_HISTORY_H_
