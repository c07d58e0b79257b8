#include "store/sqlite/lookups.h"

#include "store/store.h"

namespace velmora::store::sqlite {

base::Result<User> UserByEmail(Connection& c, const std::string& email) {
  base::Result<Statement> query = c.Prepare("SELECT uid, email, name FROM users WHERE email = ?");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, email).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kUnknownUser);
  return User{query->TextAt(0), query->TextAt(1), query->TextAt(2)};
}

base::Result<bool> HasRow(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts) {
  base::Result<Statement> query = c.Prepare(sql);
  if (!query.ok()) return query.error();
  int index = 0;
  for (std::string_view text : texts) query->Text(++index, text);
  return query->Step();
}

LookupBlocks StoredBlockLookup(Connection& c) {
  return [&c](const std::vector<ipfs::Cid>& cids) -> base::Result<std::vector<Looked>> {
    base::Result<Statement> node = c.Prepare("SELECT data FROM blocks WHERE cid = ?");
    base::Result<Statement> leaf = c.Prepare("SELECT 1 FROM blocks WHERE cid = ?");
    if (!node.ok()) return node.error();
    if (!leaf.ok()) return leaf.error();
    std::vector<Looked> looked;
    looked.reserve(cids.size());
    for (const ipfs::Cid& cid : cids) {
      const bool is_node = cid.codec() == ipfs::kCodecDagPb;
      Statement& query = is_node ? *node : *leaf;
      query.Reset();
      base::Result<bool> row = query.Blob(1, cid.bytes()).Step();
      if (!row.ok()) return row.error();
      looked.push_back({*row, *row && is_node ? query.BlobAt(0) : std::string()});
    }
    return looked;
  };
}

}  // namespace velmora::store::sqlite
