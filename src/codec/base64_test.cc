#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::codec {
namespace {

TEST(Base64, KnownVectors) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
      {R"({"uid":"","email":"","displayName":"","accessToken":""})",
       "eyJ1aWQiOiIiLCJlbWFpbCI6IiIsImRpc3BsYXlOYW1lIjoiIiwiYWNjZXNzVG9rZW4iOiIifQ=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
    base::Result<std::string> decoded = Base64Decode(c.encoded);
    ASSERT_TRUE(decoded.ok()) << c.encoded << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, c.plain);
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string data;
  for (int n = 0; n < 300; ++n) {
    base::Result<std::string> back = Base64Decode(Base64Encode(data));
    ASSERT_TRUE(back.ok()) << n;
    ASSERT_EQ(*back, data) << n;
    data += static_cast<char>((n * 37 + 11) & 0xff);
  }
}

TEST(Base64, SkipsLineBreaksAnywhere) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const Case cases[] = {
      {"Zm9v\nYmFy", "foobar"},
      {"Zm\r\n9vY\nmFy\r\n", "foobar"},
      {"\n\nZg=\n=\n", "f"},
      {"Zm8\r=", "fo"},
      {"\r\n", ""},
  };
  for (const Case& c : cases) {
    base::Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, c.plain);
  }
}

// The offsets are those Go's StdEncoding.DecodeString reports for the same
// input, so a user sees the same message.
TEST(Base64, ReportsTheOffsetOfTheFirstBadByte) {
  struct Case {
    std::string text;
    int offset;
  };
  const Case cases[] = {
      {"a", 0},          // incomplete quantum: its start
      {"abc", 0},
      {"Zm9vY", 4},
      {"Zm9vYmE", 4},
      {"ab\nc", 1},      // start less the characters read, line breaks not counted
      {"====", 0},       // padding may not open a quantum
      {"Y===", 1},       // nor follow a single character
      {"ab=c", 2},       // "=" must be doubled after two characters
      {"ab=\nc", 3},
      {"YQ=", 3},        // the second "=" is missing: the length
      {"YQ=\n", 4},
      {"YQ==YQ==", 4},   // trailing data after the padding
      {"YWI=\nx", 5},
      {"Zm9v!", 4},      // a character outside the alphabet
      {"Zm-v", 2},
      {"Zm9v YmFy", 4},  // spaces are not skipped
      {std::string("Zm\0v", 4), 2},
  };
  for (const Case& c : cases) {
    base::Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message(),
              "illegal base64 data at input byte " + std::to_string(c.offset))
        << c.text;
  }
}

}  // namespace
}  // namespace velmora::codec
