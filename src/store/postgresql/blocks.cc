#include "store/postgresql/blocks.h"

#include <algorithm>

#include "store/postgresql/arrays.h"

namespace velmora::store::postgresql {
namespace {

// One field of every row, for an array parameter.
template <typename Row, typename Field>
std::vector<Field> Column(const std::vector<Row>& rows, Field Row::*field) {
  std::vector<Field> column;
  column.reserve(rows.size());
  for (const Row& row : rows) column.push_back(row.*field);
  return column;
}

}  // namespace

base::Status PutBlocks(Connection& c, std::vector<BlockRow> blocks) {
  std::sort(blocks.begin(), blocks.end(), [](const BlockRow& a, const BlockRow& b) { return a.cid < b.cid; });
  const std::string cid_array = ByteaArray(Column(blocks, &BlockRow::cid));
  const std::string data_array = ByteaArray(Column(blocks, &BlockRow::data));
  return c.Exec("INSERT INTO blocks (cid, data) SELECT * FROM unnest($1::bytea[], $2::bytea[]) ON CONFLICT (cid) DO NOTHING",
                {Param::Bytes(cid_array), Param::Bytes(data_array)});
}

base::Status FindBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const FoundBlock& found) {
  const std::string cid_array = ByteaArray(Column(wanted, &WantedBlock::cid));
  const std::string want_array = BoolArray(Column(wanted, &WantedBlock::data));
  // The bytes of a block not wanted are never read from where they lie.
  return c.Each(
      "SELECT w.i, CASE WHEN w.want THEN b.data ELSE '' END "
      "FROM unnest($1::bytea[], $2::bool[]) WITH ORDINALITY AS w(cid, want, i) JOIN blocks b ON b.cid = w.cid",
      {Param::Bytes(cid_array), Param::Bytes(want_array)},
      [&](const Rows& row) { return found(static_cast<std::size_t>(row.Int(0, 0) - 1), row.Bytes(0, 1)); });
}

}  // namespace velmora::store::postgresql
