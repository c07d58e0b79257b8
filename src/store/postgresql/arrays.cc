#include "store/postgresql/arrays.h"

#include <cstdint>

namespace velmora::store::postgresql {
namespace {

// The element types' object ids (pg_type).
constexpr std::uint32_t kBoolOid = 16;
constexpr std::uint32_t kByteaOid = 17;
constexpr std::uint32_t kTextOid = 25;

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The header: one dimension (none when empty, as PostgreSQL writes an empty
// array), no NULL element, the element type, the length and lower bound 1.
std::string Header(std::uint32_t element_oid, std::size_t count, std::size_t payload) {
  std::string out;
  out.reserve(20 + payload);
  Put32(out, count == 0 ? 0 : 1);
  Put32(out, 0);
  Put32(out, element_oid);
  if (count > 0) {
    Put32(out, static_cast<std::uint32_t>(count));
    Put32(out, 1);
  }
  return out;
}

// An array of variable-length elements, each sent as its bytes (the
// binary form of bytea and of text alike).
std::string BytesArray(std::uint32_t element_oid, const std::vector<std::string_view>& items) {
  std::size_t payload = 0;
  for (std::string_view item : items) payload += 4 + item.size();
  std::string out = Header(element_oid, items.size(), payload);
  for (std::string_view item : items) {
    Put32(out, static_cast<std::uint32_t>(item.size()));
    out.append(item);
  }
  return out;
}

}  // namespace

std::string ByteaArray(const std::vector<std::string_view>& items) { return BytesArray(kByteaOid, items); }

std::string TextArray(const std::vector<std::string_view>& items) { return BytesArray(kTextOid, items); }

std::string BoolArray(const std::vector<bool>& items) {
  std::string out = Header(kBoolOid, items.size(), 5 * items.size());
  for (bool item : items) {
    Put32(out, 1);
    out.push_back(item ? 1 : 0);
  }
  return out;
}

}  // namespace velmora::store::postgresql
