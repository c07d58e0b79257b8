#include "codec/json_record_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::codec::json_internal {
namespace {

constexpr char kSecret[] = "tok_5f0c2a9e";

// Texts that stop the parser inside or right after a secret; several carry
// the parser's own "'; expected " wording to fool the removal of the quote.
TEST(JsonTreeError, NeverQuotesTheInput) {
  const std::string secret = kSecret;
  const std::string cases[] = {
      R"({"accessToken":")" + secret + std::string(1, '\0'),
      R"({"accessToken":")" + secret + "'; expected " + std::string(1, '\x01'),
      R"({"accessToken":")" + secret + "'; expected '}" + std::string(1, '\0'),
      R"({"accessToken":)" + secret + "}",
      R"({"accessToken":"x",)" + secret + "}",
      "[" + secret + "'; expected ']'",
      // A crash input of the project file's fuzz target.
      std::string("{\"site\":\"\\ud83c\xf1\xf1\xf1\xf1\xf1'; expected \xf1\xf1\xf1\xf1\xf1\xf1\xf1\xf1\xf1"
                  "\\udf0e***:qqqqqqq*B\0\0i\0\0\0\0\1\0\0udu",
                  73),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    base::Result<Value> tree = ParseJsonTree(text);
    ASSERT_FALSE(tree.ok());
    const std::string& message = tree.error().message();
    EXPECT_EQ(message.rfind("invalid JSON", 0), 0u) << message;
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
    EXPECT_EQ(message.find("qqq"), std::string::npos) << message;
    EXPECT_LT(message.size(), 200u) << message;
  }
}

// The parser's "; expected" tail outlives the removal of the quoted input.
TEST(JsonTreeError, KeepsWhatWasExpected) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{x}",
       "invalid JSON at line 1, column 2: syntax error while parsing object key - invalid literal; "
       "expected string literal"},
      {R"({"a":1 x)",
       "invalid JSON at line 1, column 8: syntax error while parsing object - invalid literal; expected '}'"},
      {"[1,",
       "invalid JSON at line 1, column 4: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"tru", "invalid JSON at line 1, column 4: syntax error while parsing value - invalid literal"},
  };
  for (const Case& c : cases) {
    base::Result<Value> tree = ParseJsonTree(c.text);
    ASSERT_FALSE(tree.ok()) << c.text;
    EXPECT_EQ(tree.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace velmora::codec::json_internal
