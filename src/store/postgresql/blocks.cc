#include "store/postgresql/blocks.h"

#include <algorithm>

#include "store/postgresql/arrays.h"

namespace velmora::store::postgresql {
namespace {

// The lookup of FindBlocks, its rows limited by `condition` (SQL over
// w.cid, with parameters from $3 on).
base::Status Find(Connection& c, const std::vector<WantedBlock>& wanted, const std::string& condition,
                  std::vector<Param> params, const FoundBlock& found) {
  const std::string cid_array = ByteaArray(Column<std::string_view>(wanted, &WantedBlock::cid));
  const std::string want_array = BoolArray(Column<bool>(wanted, &WantedBlock::data));
  params.insert(params.begin(), {Param::Bytes(cid_array), Param::Bytes(want_array)});
  // The bytes of a block not wanted are never read from where they lie.
  return c.Each(
      "SELECT w.i, CASE WHEN w.want THEN b.data ELSE '' END "
      "FROM unnest($1::bytea[], $2::bool[]) WITH ORDINALITY AS w(cid, want, i) JOIN blocks b ON b.cid = w.cid" +
          condition,
      params, [&](const Rows& row) { return found(static_cast<std::size_t>(row.Int(0, 0) - 1), row.Bytes(0, 1)); });
}

}  // namespace

base::Status PutBlocks(Connection& c, std::vector<BlockRow> blocks) {
  std::sort(blocks.begin(), blocks.end(), [](const BlockRow& a, const BlockRow& b) { return a.cid < b.cid; });
  // A row may be taken once by one statement: the first of each CID.
  blocks.erase(std::unique(blocks.begin(), blocks.end(), [](const BlockRow& a, const BlockRow& b) { return a.cid == b.cid; }),
               blocks.end());
  const std::string cid_array = ByteaArray(Column<std::string_view>(blocks, &BlockRow::cid));
  const std::string data_array = ByteaArray(Column<std::string_view>(blocks, &BlockRow::data));
  // DO UPDATE … WHERE false changes no row but locks each that is there.
  return c.Exec(
      "INSERT INTO blocks (cid, data) SELECT * FROM unnest($1::bytea[], $2::bytea[]) "
      "ON CONFLICT (cid) DO UPDATE SET data = excluded.data WHERE false",
      {Param::Bytes(cid_array), Param::Bytes(data_array)});
}

base::Status FindBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const FoundBlock& found) {
  return Find(c, wanted, "", {}, found);
}

base::Status FindHeldBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const std::string& request_id,
                            const std::string& uid, const FoundBlock& found) {
  return Find(c, wanted,
              " WHERE EXISTS (SELECT 1 FROM request_blocks r WHERE r.request = $3 AND r.cid = w.cid) OR "
              "EXISTS (SELECT 1 FROM pin_blocks pb JOIN pins p ON p.request = pb.pin "
              "WHERE pb.cid = w.cid AND p.uid = $4)",
              {Param::Text(request_id), Param::Text(uid)}, found);
}

}  // namespace velmora::store::postgresql
