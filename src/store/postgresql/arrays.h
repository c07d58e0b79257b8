// One-dimensional arrays in PostgreSQL's binary form, for a parameter that
// stands for many values ($1::bytea[]): many rows in one statement and one
// round trip, whatever their count.
#ifndef VELMORA_STORE_POSTGRESQL_ARRAYS_H_
#define VELMORA_STORE_POSTGRESQL_ARRAYS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::store::postgresql {

// One field of every row, as `Item`s, for an array parameter.
template <typename Item, typename Row, typename Field>
std::vector<Item> Column(const std::vector<Row>& rows, Field Row::*field) {
  std::vector<Item> column;
  column.reserve(rows.size());
  for (const Row& row : rows) column.push_back(row.*field);
  return column;
}

std::string ByteaArray(const std::vector<std::string_view>& items);
std::string TextArray(const std::vector<std::string_view>& items);
std::string BoolArray(const std::vector<bool>& items);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_ARRAYS_H_
