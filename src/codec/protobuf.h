// The Protocol Buffers wire format, as far as DAG-PB and UnixFS use it:
// varint fields (wire type 0) and length-delimited fields (wire type 2).
// Writers append to a string; the reader walks a buffer it does not own.
#ifndef VELMORA_CODEC_PROTOBUF_H_
#define VELMORA_CODEC_PROTOBUF_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::codec {

inline constexpr std::uint32_t kWireVarint = 0;
inline constexpr std::uint32_t kWireBytes = 2;

// Appends the tag and the varint `value`.
void AppendVarintField(std::string* out, std::uint32_t field, std::uint64_t value);
// Appends the tag, the length and `value`.
void AppendBytesField(std::string* out, std::uint32_t field, std::string_view value);
// The encoded size of a length-delimited field holding `length` bytes.
std::size_t BytesFieldSize(std::uint32_t field, std::size_t length);

// One field read from the wire: for kWireVarint `varint` is set, for
// kWireBytes `bytes` views into the reader's buffer.
struct WireField {
  std::uint32_t number = 0;
  std::uint32_t wire_type = 0;
  std::uint64_t varint = 0;
  std::string_view bytes;
};

class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}

  bool done() const { return pos_ == data_.size(); }
  // The next field. Fails with "protobuf: <reason>" on a truncated field, a
  // field number 0 or a wire type other than varint and length-delimited.
  base::Result<WireField> Next();

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_PROTOBUF_H_
