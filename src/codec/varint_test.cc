/*
 * Tests varints in three ways: known encodings checked for their bytes, size and read-back; a
 * round trip at and around each power of two up to 2^63; and five bad inputs matched against the
 * exact error text.
 */
#include "codec/varint.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

struct VarintCase {
  std::uint64_t value;
  std::string bytes;
};

TEST(VarintTest, EncodesKnownValues) {
  const VarintCase cases[] = {
      {0, std::string("\x00", 1)},
      {1, "\x01"},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {300, "\xac\x02"},
      {16383, "\xff\x7f"},
      {16384, std::string("\x80\x80\x01", 3)},
      {1048577, "\x81\x80\x40"},
      {UINT64_MAX, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUvarint(&out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(UvarintSize(c.value), c.bytes.size()) << c.value;
    std::size_t consumed = 0;
    // Appending "tail" checks that ReadUvarint stops at the first byte without its high bit and
    // reports only the varint's own length as consumed.
    auto back = ReadUvarint(c.bytes + "tail", &consumed);
    ASSERT_TRUE(back.ok()) << c.value;
    EXPECT_EQ(*back, c.value);
    EXPECT_EQ(consumed, c.bytes.size());
  }
}

TEST(VarintTest, RoundTripsAroundEveryGroupBoundary) {
  for (int shift = 0; shift < 64; ++shift) {
    const std::uint64_t base = std::uint64_t{1} << shift;
    // For shift 0, base - 1 is 0; for shift 7, the values 127, 128 and 129 straddle the change
    // from one byte to two.
    for (std::uint64_t v : {base - 1, base, base + 1}) {
      std::string out;
      AppendUvarint(&out, v);
      std::size_t consumed = 0;
      auto back = ReadUvarint(out, &consumed);
      ASSERT_TRUE(back.ok()) << v;
      EXPECT_EQ(*back, v);
      EXPECT_EQ(consumed, out.size());
    }
  }
}

// The last two cases reach the tenth byte: one holds a value above 1, and one has a continuation
// bit that would ask for an eleventh byte. Both are refused with the overflow text instead of
// reading on.
TEST(VarintTest, RejectsTruncatedAndOverlongInput) {
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "varint truncated"},
      {"\x80", "varint truncated"},
      {"\xff\xff", "varint truncated"},
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", "varint overflows a 64-bit integer"},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", "varint overflows a 64-bit integer"},
  };
  for (const auto& c : cases) {
    std::size_t consumed = 0;
    auto r = ReadUvarint(c.bytes, &consumed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace
}  // namespace velmora::codec
