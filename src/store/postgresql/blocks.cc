#include "store/postgresql/blocks.h"

#include <algorithm>

#include "store/postgresql/arrays.h"

namespace velmora::store::postgresql {

base::Status PutBlocks(Connection& c, std::vector<BlockRow> blocks) {
  std::sort(blocks.begin(), blocks.end(), [](const BlockRow& a, const BlockRow& b) { return a.cid < b.cid; });
  std::vector<std::string_view> cids, data;
  cids.reserve(blocks.size());
  data.reserve(blocks.size());
  for (const BlockRow& block : blocks) {
    cids.push_back(block.cid);
    data.push_back(block.data);
  }
  const std::string cid_array = ByteaArray(cids);
  const std::string data_array = ByteaArray(data);
  base::Result<Rows> inserted =
      c.Run("INSERT INTO blocks (cid, data) SELECT * FROM unnest($1::bytea[], $2::bytea[]) ON CONFLICT (cid) DO NOTHING",
            {Param::Bytes(cid_array), Param::Bytes(data_array)});
  return inserted.ok() ? base::OkStatus() : base::Status(inserted.error());
}

base::Status FindBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const FoundBlock& found) {
  std::vector<std::string_view> cids;
  std::vector<bool> want_data;
  cids.reserve(wanted.size());
  want_data.reserve(wanted.size());
  for (const WantedBlock& w : wanted) {
    cids.push_back(w.cid);
    want_data.push_back(w.data);
  }
  const std::string cid_array = ByteaArray(cids);
  const std::string want_array = BoolArray(want_data);
  // The bytes of a block not wanted are never read from where they lie.
  return c.Each(
      "SELECT w.i, CASE WHEN w.want THEN b.data ELSE '' END "
      "FROM unnest($1::bytea[], $2::bool[]) WITH ORDINALITY AS w(cid, want, i) JOIN blocks b ON b.cid = w.cid",
      {Param::Bytes(cid_array), Param::Bytes(want_array)},
      [&](const Rows& row) { return found(static_cast<std::size_t>(row.Int(0, 0) - 1), row.Bytes(0, 1)); });
}

}  // namespace velmora::store::postgresql
