/*
 * Checks the base32 codec against the RFC 4648 vectors in lower case without padding, round trips
 * at every length up to 300 bytes, upper-case input, and each way a decode can be rejected.
 */
#include "codec/base32.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

TEST(Base32Test, Rfc4648VectorsInLowerCaseWithoutFill) {
  const struct {
    const char* data;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "my"},           {"fo", "mzxq"},
      {"foo", "mzxw6"},   {"foob", "mzxw6yq"},   {"fooba", "mzxw6ytb"},
      {"foobar", "mzxw6ytboi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base32Encode(c.data), c.text);
    auto back = Base32Decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.data);
  }
}

TEST(Base32Test, RoundTripsEveryByteAndLength) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    // i * 37 + 11 wraps through the byte values, so each length adds a different byte, including
    // ones with the high bit set.
    data.push_back(static_cast<char>(i * 37 + 11));
    auto back = Base32Decode(Base32Encode(data));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, data);
  }
}

TEST(Base32Test, DecodesUpperCase) {
  auto back = Base32Decode("MZXW6YTBOI");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "foobar");
}

TEST(Base32Test, RejectsMalformedText) {
  // "m", "mzx" and "mzxw6y" have impossible lengths (1, 3 and 6 modulo 8), while "=" and "1" fall
  // outside the alphabet.
  for (const char* text : {"m", "mzx", "mzxw6y", "mzxw6yt=", "mzxw1", "mz", "mzxw7"}) {
    // "mz" and "mzxw7" carry non-zero bits past the last byte.
    auto r = Base32Decode(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "invalid base32 data");
  }
}

}  // namespace
}  // namespace velmora::codec
