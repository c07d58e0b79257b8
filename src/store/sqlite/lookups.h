// Queries that several of the SQLite store's files make inside their
// transactions.
#ifndef VELMORA_STORE_SQLITE_LOOKUPS_H_
#define VELMORA_STORE_SQLITE_LOOKUPS_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/dag_walk.h"
#include "store/records.h"
#include "store/sqlite/database.h"

namespace velmora::store::sqlite {

// The user of that e-mail; Error(kUnknownUser) when there is none.
base::Result<User> UserByEmail(Connection& c, const std::string& email);

// Whether `sql`, with `texts` bound to its parameters in order, gives a row.
base::Result<bool> HasRow(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts);

// The walk's lookup over the stored blocks.
LookupBlocks StoredBlockLookup(Connection& c);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_LOOKUPS_H_
