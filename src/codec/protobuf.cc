/*
 * Encodes and decodes the two protobuf wire types, building each tag as the field number shifted
 * left by three with the wire type in the low three bits. Lengths and values are written as
 * varints from varint.h. WireReader::Next moves pos_ past each field it returns; a failing call
 * may already have moved pos_ past the tag.
 */
#include "codec/protobuf.h"

#include "codec/varint.h"

namespace velmora::codec {

void AppendVarintField(std::string* out, std::uint32_t field, std::uint64_t value) {
  // Field 1 with wire type 0 gives tag 0x08; field 3 gives 0x18.
  AppendUvarint(out, (std::uint64_t{field} << 3) | kWireVarint);
  AppendUvarint(out, value);
}

void AppendBytesField(std::string* out, std::uint32_t field, std::string_view value) {
  AppendUvarint(out, (std::uint64_t{field} << 3) | kWireBytes);
  AppendUvarint(out, value.size());
  out->append(value);
}

// For field 2 and length 200: one tag byte, two length bytes because 200 needs a second seven-bit
// group, and 200 data bytes, so 203.
std::size_t BytesFieldSize(std::uint32_t field, std::size_t length) {
  return UvarintSize((std::uint64_t{field} << 3) | kWireBytes) + UvarintSize(length) + length;
}

base::Result<WireField> WireReader::Next() {
  std::size_t used = 0;
  auto tag = ReadUvarint(data_.substr(pos_), &used);
  if (!tag.ok()) return base::Error("protobuf: bad tag: " + tag.error().message());
  pos_ += used;
  WireField field;
  field.wire_type = static_cast<std::uint32_t>(*tag & 7);
  // Refuses field number 0 and any number above 2^29 - 1, since a tag varint can carry more bits
  // than a field number may use.
  if ((*tag >> 3) == 0 || (*tag >> 3) > 0x1fffffff) return base::Error("protobuf: bad field number");
  field.number = static_cast<std::uint32_t>(*tag >> 3);
  if (field.wire_type == kWireVarint) {
    auto v = ReadUvarint(data_.substr(pos_), &used);
    if (!v.ok()) return base::Error("protobuf: bad varint: " + v.error().message());
    pos_ += used;
    field.varint = *v;
    return field;
  }
  if (field.wire_type == kWireBytes) {
    auto len = ReadUvarint(data_.substr(pos_), &used);
    if (!len.ok()) return base::Error("protobuf: bad length: " + len.error().message());
    pos_ += used;
    // Compared against the bytes remaining rather than pos_ + len, so a huge length cannot wrap
    // around.
    if (*len > data_.size() - pos_) return base::Error("protobuf: field longer than its message");
    field.bytes = data_.substr(pos_, static_cast<std::size_t>(*len));
    pos_ += static_cast<std::size_t>(*len);
    return field;
  }
  return base::Error("protobuf: unsupported wire type " + std::to_string(field.wire_type));
}

}  // namespace velmora::codec
