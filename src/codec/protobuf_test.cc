/*
 * Tests the protobuf writers against hand-encoded bytes, a write-then-read round trip through
 * WireReader, and five malformed inputs that must each fail on the first Next with the "protobuf:
 * " prefix.
 */
#include "codec/protobuf.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

TEST(ProtobufTest, WritesTagsAndValues) {
  std::string out;
  AppendVarintField(&out, 1, 2);
  AppendVarintField(&out, 3, 1048577);
  AppendBytesField(&out, 2, "ab");
  AppendBytesField(&out, 2, "");
  AppendVarintField(&out, 3, 0);
  // 1048577 is 2^20 + 1, so its varint is 81 80 40; the empty bytes field still writes its tag
  // 0x12 and a zero length, giving 14 bytes in all.
  EXPECT_EQ(out, std::string("\x08\x02\x18\x81\x80\x40\x12\x02" "ab" "\x12\x00\x18\x00", 14));
  EXPECT_EQ(BytesFieldSize(2, 2), 4u);
  EXPECT_EQ(BytesFieldSize(2, 200), 203u);
}

TEST(ProtobufTest, ReadsBackWhatWasWritten) {
  std::string out;
  // 300 bytes need a two-byte length varint, so the reader's length path consumes more than one
  // byte.
  AppendBytesField(&out, 2, std::string(300, 'x'));
  AppendVarintField(&out, 20, 7);
  WireReader reader(out);
  auto a = reader.Next();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->number, 2u);
  EXPECT_EQ(a->wire_type, kWireBytes);
  EXPECT_EQ(a->bytes, std::string(300, 'x'));
  auto b = reader.Next();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->number, 20u);
  EXPECT_EQ(b->varint, 7u);
  EXPECT_TRUE(reader.done());
}

TEST(ProtobufTest, RejectsMalformedFields) {
  const std::string cases[] = {
      std::string("\x12\x05" "ab", 4),  // longer than the message
      std::string("\x08", 1),           // varint missing
      std::string("\x0d\x00\x00\x00\x00", 5),  // fixed32 wire type
      std::string("\x00\x01", 2),       // field number 0
      std::string("\x12", 1),           // length missing
  };
  for (const auto& bytes : cases) {
    WireReader reader(bytes);
    auto r = reader.Next();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("protobuf: ", 0), 0u);
  }
}

}  // namespace
}  // namespace velmora::codec
