/*
 * Tests the CBOR writer and decoder. Each unsigned value is written, compared with its expected
 * shortest head in hex, and decoded back. Heads of strings, arrays, maps and the CID tag are
 * checked byte for byte, and a nested map holding a tag is decoded and walked. A table of
 * malformed inputs must give exact error texts, and nesting is checked exactly at kMaxDepth and
 * one past it.
 */
#include "codec/cbor.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"

namespace velmora::codec::cbor {
namespace {

// Renders bytes as lower-case hex, two digits per byte, high nibble first, so expected encodings
// can be written as readable strings; the cast to uint8_t keeps bytes from 0x80 up from indexing
// the digit table with a negative value.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(kDigits[static_cast<std::uint8_t>(c) >> 4]);
    out.push_back(kDigits[static_cast<std::uint8_t>(c) & 0xf]);
  }
  return out;
}

// Reverse of Hex for test literals, reading two digits at a time with std::stoi in base 16; the i
// + 1 < size bound drops an odd final digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The values sit on each side of every point where the head grows: up to 23 fits in the initial
// byte, then 1, 2, 4 and 8 argument bytes follow, so 23 is "17" while 24 needs "1818".
TEST(CborTest, UnsignedHeadsAreShortestAndRoundTrip) {
  struct Case {
    std::uint64_t value;
    const char* hex;
  };
  const Case cases[] = {
      {0, "00"},
      {23, "17"},
      {24, "1818"},
      {255, "18ff"},
      {256, "190100"},
      {65535, "19ffff"},
      {65536, "1a00010000"},
      {4294967295u, "1affffffff"},
      {4294967296u, "1b0000000100000000"},
      {UINT64_MAX, "1bffffffffffffffff"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUnsigned(&out, c.value);
    EXPECT_EQ(Hex(out), c.hex) << c.value;
    auto decoded = Decode(out);
    ASSERT_TRUE(decoded.ok()) << c.value;
    EXPECT_EQ(decoded->kind, Value::Kind::kUnsigned);
    EXPECT_EQ(decoded->number, c.value);
  }
}

// All five items go into one buffer, so the expected hex is their heads concatenated; 24 is the
// first length that no longer fits in the initial byte, which is why the 24-byte string takes the
// two-byte head "5818".
TEST(CborTest, StringsAndHeadsOfOtherTypes) {
  std::string out;
  AppendText(&out, "roots");
  AppendBytes(&out, std::string(24, 'x'));
  AppendHead(&out, Major::kArray, 1);
  AppendHead(&out, Major::kMap, 2);
  AppendHead(&out, Major::kTag, kTagCid);
  EXPECT_EQ(Hex(out), "65726f6f7473" "5818" + Hex(std::string(24, 'x')) + "81" "a2" "d82a");
}

TEST(CborTest, DecodesNestedMapWithCidTag) {
  // {"roots": [42(h'0001')], "version": 1, "x": [-1, true, false, null]}
  auto v = Decode(Unhex("a3" "65726f6f7473" "81d82a420001" "6776657273696f6e01" "6178" "8420f5f4f6"));
  ASSERT_TRUE(v.ok()) << v.error().message();
  ASSERT_EQ(v->kind, Value::Kind::kMap);
  ASSERT_EQ(v->entries.size(), 3u);
  EXPECT_EQ(v->entries[0].key, "roots");
  const Value& roots = v->entries[0].value;
  ASSERT_EQ(roots.kind, Value::Kind::kArray);
  ASSERT_EQ(roots.items.size(), 1u);
  EXPECT_EQ(roots.items[0].kind, Value::Kind::kTag);
  EXPECT_EQ(roots.items[0].number, kTagCid);
  // at(0) rather than [0], so a tag decoded without its item throws and fails the test instead of
  // reading past the vector.
  EXPECT_EQ(roots.items[0].items.at(0).kind, Value::Kind::kBytes);
  EXPECT_EQ(roots.items[0].items.at(0).bytes, std::string("\x00\x01", 2));
  EXPECT_EQ(v->entries[1].value.number, 1u);
  const Value& x = v->entries[2].value;
  ASSERT_EQ(x.items.size(), 4u);
  EXPECT_EQ(x.items[0].kind, Value::Kind::kNegative);
  // 0 here is the value -1, since a kNegative number n stands for -1 - n.
  EXPECT_EQ(x.items[0].number, 0u);
  EXPECT_EQ(x.items[1].kind, Value::Kind::kBool);
  // Booleans are kept in number as 0 or 1.
  EXPECT_EQ(x.items[1].number, 1u);
  EXPECT_EQ(x.items[2].number, 0u);
  EXPECT_EQ(x.items[3].kind, Value::Kind::kNull);
}

TEST(CborTest, RejectsMalformedInput) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // kMaxDepth + 1 one-item array heads (0x81, the byte that AppendHead(kArray, 1) writes in the
  // test above) around a single 0: one level more than Decode accepts.
  std::string deep(kMaxDepth + 1, '\x81');
  deep.push_back('\x00');
  const Case cases[] = {
      {"empty", "", "cbor: unexpected end of input"},
      {"truncated argument", Unhex("19ff"), "cbor: unexpected end of input"},
      {"byte string longer than input", Unhex("5a7fffffff00"), "cbor: unexpected end of input"},
      {"text longer than input", Unhex("64616263"),
       "cbor: unexpected end of input"},
      {"huge array count", Unhex("9bffffffffffffffff"), "cbor: unexpected end of input"},
      {"huge map count", Unhex("bb7fffffffffffffff"), "cbor: unexpected end of input"},
      {"array cut short", Unhex("8200"), "cbor: unexpected end of input"},
      {"map missing value", Unhex("a16178"), "cbor: unexpected end of input"},
      {"indefinite array", Unhex("9f00ff"), "cbor: indefinite length not supported"},
      {"reserved additional info", Unhex("1c"), "cbor: reserved additional information 28"},
      {"integer map key", Unhex("a10101"), "cbor: map key is not a text string"},
      {"duplicate key", Unhex("a2617801617802"), "cbor: duplicate map key \"x\""},
      {"other tag", Unhex("c11a00000000"), "cbor: unsupported tag 1"},
      {"float", Unhex("fb3ff0000000000000"), "cbor: unsupported simple value or float"},
      {"undefined", Unhex("f7"), "cbor: unsupported simple value or float"},
      {"trailing bytes", Unhex("0000"), "cbor: trailing bytes after the item"},
      {"too deep", deep, "cbor: nesting deeper than 16"},
  };
  // Messages are compared exactly, so the huge-count cases must fail with the same "unexpected end
  // of input" as plain truncation.
  for (const Case& c : cases) {
    auto v = Decode(c.bytes);
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_EQ(v.error().message(), c.error) << c.name;
  }
}

// One level fewer than the too-deep case, so together the two fix the limit at exactly kMaxDepth.
TEST(CborTest, AcceptsNestingUpToTheLimit) {
  std::string nested(kMaxDepth, '\x81');
  nested.push_back('\x00');
  EXPECT_TRUE(Decode(nested).ok());
}

}  // namespace
}  // namespace velmora::codec::cbor
