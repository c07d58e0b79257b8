// One-dimensional arrays in PostgreSQL's binary form, for a parameter that
// stands for many values ($1::bytea[]): many rows in one statement and one
// round trip, whatever their count.
#ifndef VELMORA_STORE_POSTGRESQL_ARRAYS_H_
#define VELMORA_STORE_POSTGRESQL_ARRAYS_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmora::store::postgresql {

std::string ByteaArray(const std::vector<std::string_view>& items);
std::string BoolArray(const std::vector<bool>& items);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_ARRAYS_H_
