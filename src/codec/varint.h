// Unsigned LEB128 varints: 7 bits per byte, lowest group first, the high bit
// set on every byte but the last. Used by CIDs, the protobuf wire format and
// CAR sections.
#ifndef VELMORA_CODEC_VARINT_H_
#define VELMORA_CODEC_VARINT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::codec {

// The longest varint of a 64-bit value.
inline constexpr std::size_t kMaxVarintLength = 10;

// Appends the varint of `value` to `out`.
void AppendUvarint(std::string* out, std::uint64_t value);

// The number of bytes the varint of `value` takes.
std::size_t UvarintSize(std::uint64_t value);

// Reads the varint at the front of `in`; `*consumed` gets its length. Fails
// with "varint truncated" when `in` ends inside it and with "varint overflows
// a 64-bit integer" when it is longer than 10 bytes or exceeds 2^64 - 1.
base::Result<std::uint64_t> ReadUvarint(std::string_view in, std::size_t* consumed);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_VARINT_H_
