/*
 * Writes, sizes and reads unsigned LEB128 varints; UvarintSize counts the same seven-bit groups
 * that AppendUvarint emits, so the two agree.
 */
#include "codec/varint.h"

namespace velmora::codec {

void AppendUvarint(std::string* out, std::uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

std::size_t UvarintSize(std::uint64_t value) {
  std::size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

base::Result<std::uint64_t> ReadUvarint(std::string_view in, std::size_t* consumed) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto byte = static_cast<unsigned char>(in[i]);
    // The tenth byte may hold only bit 63, so any value above 1 overflows; for example, nine 0xff
    // bytes followed by 0x02 fail here. A tenth byte with its continuation bit set is also above
    // 1, so no more than ten bytes are ever read.
    if (i == kMaxVarintLength - 1 && byte > 1) {
      return base::Error("varint overflows a 64-bit integer");
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      *consumed = i + 1;
      return value;
    }
  }
  return base::Error("varint truncated");
}

}  // namespace velmora::codec
