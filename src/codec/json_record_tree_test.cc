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

// Members of the top-level object that are not wanted are checked but not
// kept, whatever they hold; nested members of a kept one all stay.
TEST(JsonTreeKeep, StoresOnlyTheMembersAsked) {
  const KeepMember keep = [](const std::string& key) { return key == "id" || key == "spa"; };
  base::Result<Value> tree = ParseJsonTree(
      R"({"x":{"id":1,"y":[{"id":2},[3,[4]]]},"id":"s1","z":"id","spa":{"id":[5],"q":{}},"w":null,"id":7})",
      keep);
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  ASSERT_EQ(tree->members.size(), 3u);
  EXPECT_EQ(tree->members[0].key, "id");
  EXPECT_EQ(tree->members[0].value.text, "s1");
  EXPECT_EQ(tree->members[1].key, "spa");
  ASSERT_EQ(tree->members[1].value.members.size(), 2u);
  EXPECT_EQ(tree->members[1].value.members[0].value.elements.size(), 1u);
  EXPECT_EQ(tree->members[1].value.members[1].key, "q");
  EXPECT_EQ(tree->members[2].key, "id");
  EXPECT_EQ(tree->members[2].value.integer, 7);

  // A member passed over must still be well-formed, and counts towards the
  // nesting limit.
  EXPECT_FALSE(ParseJsonTree(R"({"x":[1,}],"id":"s1"})", keep).ok());
  const std::string deep = R"({"x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  base::Result<Value> too_deep = ParseJsonTree(deep, keep);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().message(), "invalid JSON: exceeded max depth");
  EXPECT_TRUE(ParseJsonTree(R"({"x":)" + std::string(9999, '[') + std::string(9999, ']') + "}", keep).ok());
}

}  // namespace
}  // namespace velmora::codec::json_internal
