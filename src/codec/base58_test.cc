/*
 * Checks base58btc against fixed vectors, round trips of growing data behind three leading zero
 * bytes, and rejection of characters the alphabet leaves out.
 */
#include "codec/base58.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

TEST(Base58Test, KnownVectors) {
  const struct {
    std::string data;
    const char* text;
  } cases[] = {
      {"", ""},
      {std::string("\x00", 1), "1"},
      {std::string("\x00\x00\x01", 3), "112"},
      {"hello world", "StV1DL6CwTryKyV"},
      {"\x61", "2g"},
      {"\xff\xff", "LUv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base58Encode(c.data), c.text);
    auto back = Base58Decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.data);
  }
}

TEST(Base58Test, RoundTripsLeadingZerosAndLongInput) {
  std::string data(3, '\0');
  for (int i = 0; i < 64; ++i) {
    data.push_back(static_cast<char>(i * 91 + 7));
    auto back = Base58Decode(Base58Encode(data));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, data);
  }
}

TEST(Base58Test, RejectsCharactersOutsideTheAlphabet) {
  // "0", "O", "I" and "l" are absent from the alphabet, and "ab+c" fails on the "+" after a valid
  // prefix.
  for (const char* text : {"0", "O", "I", "l", "ab+c"}) {
    auto r = Base58Decode(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "invalid base58 data");
  }
}

}  // namespace
}  // namespace velmora::codec
