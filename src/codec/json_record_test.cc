/*
 * Tests writing and reading JSON records through JsonFields. A Record with string, bool, int64 and
 * one nested record is written compact and indented, and string escaping is checked through a
 * one-field record. Each read starts from a record filled with old values, so a case shows both
 * which fields the read changed and which it left alone, and a failing read must also give its
 * exact error text. ReadJsonRecords is checked on a vector of Site, including what happens to the
 * existing list on each kind of failure.
 */
#include "codec/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::codec {
namespace {

// A record shaped like the project file, plus a nested one like the DNSLink
// settings, to exercise every kind of field.
struct Inner {
  // Filled only through the nested "cloudflare" JsonFields that Record::Fields builds.
  std::string token;
  std::string email;
};

struct Record {
  std::string id;
  std::string site;
  bool spa = false;
  std::int64_t version = 0;
  Inner inner;

  // The pointers aim at this object's members, so a copy of a Record needs its own call; the
  // nested entry is a JsonFields value rather than a pointer, which makes it read and written as
  // an object.
  JsonFields Fields() {
    return {{"id", &id},
            {"site", &site},
            {"spa", &spa},
            {"version", &version},
            {"cloudflare", JsonFields{{"token", &inner.token}, {"email", &inner.email}}}};
  }
  // Compares every member, nested ones included, so EXPECT_EQ catches any field a read touched.
  bool operator==(const Record& o) const {
    return id == o.id && site == o.site && spa == o.spa && version == o.version &&
           inner.token == o.inner.token && inner.email == o.inner.email;
  }
};

// The field holds a pointer to out, so setting out after the fields are built still reaches the
// writer.
std::string Compact(std::string s) {
  std::string out;
  JsonFields fields = {{"s", &out}};
  out = std::move(s);
  return WriteJsonCompact(fields);
}

// Even a default record writes every field, with empty strings, false and 0.
TEST(JsonWrite, CompactHasEveryFieldInOrder) {
  Record r;
  EXPECT_EQ(WriteJsonCompact(r.Fields()),
            R"({"id":"","site":"","spa":false,"version":0,"cloudflare":{"token":"","email":""}})");
  // Aggregate order is id, site, spa, version, inner.
  r = Record{"s1", "blog", true, -42, {"t", "e@x"}};
  EXPECT_EQ(WriteJsonCompact(r.Fields()),
            R"({"id":"s1","site":"blog","spa":true,"version":-42,"cloudflare":{"token":"t","email":"e@x"}})");
}

TEST(JsonWrite, IndentedHasNoFinalLineBreak) {
  std::string id = "s1", site = "blog", pub = "public";
  bool spa = false;
  std::int64_t version = 0;
  JsonFields fields = {
      {"id", &id}, {"site", &site}, {"public", &pub}, {"spa", &spa}, {"version", &version}};
  EXPECT_EQ(WriteJsonIndented(fields),
            "{\n  \"id\": \"s1\",\n  \"site\": \"blog\",\n  \"public\": \"public\",\n"
            "  \"spa\": false,\n  \"version\": 0\n}");
}

TEST(JsonWrite, IndentedNestsFurther) {
  // INT64_MAX must come out in full digits.
  Record r{"a", "b", true, 9223372036854775807, {"t", ""}};
  EXPECT_EQ(WriteJsonIndented(r.Fields()),
            "{\n  \"id\": \"a\",\n  \"site\": \"b\",\n  \"spa\": true,\n"
            "  \"version\": 9223372036854775807,\n  \"cloudflare\": {\n"
            "    \"token\": \"t\",\n    \"email\": \"\"\n  }\n}");
}

TEST(JsonWrite, EscapesStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a<b>&c", R"({"s":"a\u003cb\u003e\u0026c"})"},
      {"q\"b\\s/", R"({"s":"q\"b\\s/"})"},
      {"\n\r\t", R"({"s":"\n\r\t"})"},
      {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), "{\"s\":\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\"}"},
      {"\u2028x\u2029", R"({"s":"\u2028x\u2029"})"},
      {"é€😀\ufffd", "{\"s\":\"é€😀\ufffd\"}"},
      {"a\xff" "b", R"({"s":"a\ufffdb"})"},
      {"\xc3", R"({"s":"\ufffd"})"},                       // truncated sequence
      {"\xc0\xaf", R"({"s":"\ufffd\ufffd"})"},              // overlong
      {"\xed\xa0\x80", R"({"s":"\ufffd\ufffd\ufffd"})"},    // surrogate
      {"\xf4\x90\x80\x80", R"({"s":"\ufffd\ufffd\ufffd\ufffd"})"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Compact(c.in), c.out) << c.in;
}

TEST(JsonRead, FillsFieldsByKey) {
  struct Case {
    const char* name;
    std::string text;
    Record want;
  };
  const Case cases[] = {
      {"plain", R"({"id":"s1","site":"blog","spa":true,"version":7,"cloudflare":{"token":"t"}})",
       {"s1", "blog", true, 7, {"t", "old-email"}}},
      {"capitals", R"({"ID":"s1","SITE":"blog","Spa":true,"VERSION":-3,"CloudFlare":{"TOKEN":"t"}})",
       {"s1", "blog", true, -3, {"t", "old-email"}}},
      {"unicode folding", "{\"\u017fite\":\"x\",\"cloudflare\":{\"\u212aey\":1}}",
       {"old-id", "x", false, 5, {"old-token", "old-email"}}},
      {"unknown keys ignored", R"({"other":[1,{"a":null}],"site":"b","idx":"no"})",
       {"old-id", "b", false, 5, {"old-token", "old-email"}}},
      {"absent keys leave fields alone", R"({})",
       {"old-id", "old-site", false, 5, {"old-token", "old-email"}}},
      {"null leaves fields alone",
       R"({"id":null,"site":null,"spa":null,"version":null,"cloudflare":null})",
       {"old-id", "old-site", false, 5, {"old-token", "old-email"}}},
      {"nested null", R"({"cloudflare":{"token":null,"email":"e"}})",
       {"old-id", "old-site", false, 5, {"old-token", "e"}}},
      {"top-level null", "null", {"old-id", "old-site", false, 5, {"old-token", "old-email"}}},
      {"last duplicate wins", R"({"id":"a","ID":"b","site":"c","Site":"d","id":"e"})",
       {"e", "d", false, 5, {"old-token", "old-email"}}},
      {"duplicate nested objects merge", R"({"cloudflare":{"token":"t"},"cloudflare":{"email":"e"}})",
       {"old-id", "old-site", false, 5, {"t", "e"}}},
      {"white space", " \r\n\t{ \"id\" : \"x\" }\n ", {"x", "old-site", false, 5, {"old-token", "old-email"}}},
      {"escapes decoded", R"({"id":"\u003c\u00e9\ud83d\ude00\n"})",
       {"<é😀\n", "old-site", false, 5, {"old-token", "old-email"}}},
      {"lone surrogate escapes replaced", R"({"id":"\ud800x\udc00\ud83d\u0041\\ud800\ud83d\ude00"})",
       {"\ufffdx\ufffd\ufffdA\\ud800😀", "old-site", false, 5, {"old-token", "old-email"}}},
      {"invalid UTF-8 replaced", "{\"id\":\"a\xff\"}",
       {"a\ufffd", "old-site", false, 5, {"old-token", "old-email"}}},
      {"integer limits", R"({"version":-9223372036854775808})",
       {"old-id", "old-site", false, INT64_MIN, {"old-token", "old-email"}}},
  };
  for (const Case& c : cases) {
    // Every field the text does not set must keep these values; for example, version stays 5
    // unless the text gives one.
    Record r{"old-id", "old-site", false, 5, {"old-token", "old-email"}};
    base::Status s = ReadJsonRecord(c.text, r.Fields());
    EXPECT_TRUE(s.ok()) << c.name << ": " << s.error().message();
    EXPECT_EQ(r, c.want) << c.name;
  }
}

TEST(JsonRead, ExactKeyWinsOverFoldedOne) {
  std::string lower, upper;
  JsonFields fields = {{"key", &lower}, {"Key", &upper}};
  // "Key" and "key" each match a field exactly; "KEY" has no exact match, so it falls back to the
  // first field whose folded key matches and overwrites "L".
  ASSERT_TRUE(ReadJsonRecord(R"({"Key":"U","key":"L","KEY":"F"})", fields).ok());
  EXPECT_EQ(upper, "U");
  EXPECT_EQ(lower, "F");  // "KEY" folds to the first field, after "key" filled it
}

TEST(JsonRead, WrongTypeFailsButFillsTheRest) {
  struct Case {
    std::string text;
    std::string error;
    Record want;
  };
  const Record old{"old-id", "old-site", false, 5, {"old-token", "old-email"}};
  // The error is the first failure in document order, and later members still fill. In the second
  // case, spa fails first, id becomes "a", and the version failure is not reported. Only a plain
  // integer literal that fits in int64 fills an int64 field: 1.0, 1e2 and either side of the range
  // fail, and the message repeats the literal.
  const Case cases[] = {
      {R"({"id":1,"site":"b","spa":true})", "cannot unmarshal number into field id of type string",
       {"old-id", "b", true, 5, old.inner}},
      {R"({"spa":"yes","id":"a","version":"1"})", "cannot unmarshal string into field spa of type bool",
       {"a", "old-site", false, 5, old.inner}},
      {R"({"version":1.5,"id":"a"})", "cannot unmarshal number 1.5 into field version of type int64",
       {"a", "old-site", false, 5, old.inner}},
      {R"({"version":1.0})", "cannot unmarshal number 1.0 into field version of type int64", old},
      {R"({"version":1e2})", "cannot unmarshal number 1e2 into field version of type int64", old},
      {R"({"version":9223372036854775808})",
       "cannot unmarshal number 9223372036854775808 into field version of type int64", old},
      {R"({"version":-9223372036854775809})",
       "cannot unmarshal number -9223372036854775809 into field version of type int64", old},
      {R"({"version":true})", "cannot unmarshal bool into field version of type int64", old},
      {R"({"site":["x"],"id":{"a":1}})", "cannot unmarshal array into field site of type string", old},
      {R"({"cloudflare":"t","id":"a"})", "cannot unmarshal string into field cloudflare of type object",
       {"a", "old-site", false, 5, old.inner}},
      {R"({"cloudflare":{"token":false,"email":"e"}})",
       "cannot unmarshal bool into field cloudflare.token of type string",
       {"old-id", "old-site", false, 5, {"old-token", "e"}}},
      {R"(["id","a"])", "cannot unmarshal array into record of type object", old},
      {R"("text")", "cannot unmarshal string into record of type object", old},
      {"12", "cannot unmarshal number into record of type object", old},
  };
  for (const Case& c : cases) {
    // Copy first, then build fields over the copy, so that old stays untouched.
    Record r = old;
    base::Status s = ReadJsonRecord(c.text, r.Fields());
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message(), c.error) << c.text;
    EXPECT_EQ(r, c.want) << c.text;
  }
}

TEST(JsonRead, MalformedTextFillsNothing) {
  // Besides syntax errors, the cases include a byte order mark, a cut-off string holding "secret",
  // and 20000 nested brackets, which is past the tree builder's depth limit of 10000.
  const std::string cases[] = {
      "",
      "   ",
      R"({"id":"a","site":"b")",
      R"({"id":"a",})",
      R"({"id":"a"} x)",
      R"({"id":"a"}{"site":"b"})",
      R"({'id':'a'})",
      "{\"id\":\"a\nb\"}",
      R"({"id":"secret-token-value)",
      R"({"id":"a","version":01})",
      "\xef\xbb\xbf{}",
      std::string(20000, '[') + std::string(20000, ']'),
  };
  for (const std::string& text : cases) {
    Record r{"old-id", "old-site", false, 5, {"old-token", "old-email"}};
    const Record before = r;
    base::Status s = ReadJsonRecord(text, r.Fields());
    ASSERT_FALSE(s.ok()) << text.substr(0, 40);
    EXPECT_EQ(r, before) << text.substr(0, 40);
    const std::string& msg = s.error().message();
    // rfind with position 0 tests for a prefix: every message must begin "invalid JSON", must not
    // echo the input, and must stay under 200 characters.
    EXPECT_EQ(msg.rfind("invalid JSON", 0), 0u) << msg;
    EXPECT_EQ(msg.find("secret"), std::string::npos) << msg;
    EXPECT_LT(msg.size(), 200u) << msg;
  }
}

struct Site {
  std::string id;
  std::string site;
  bool operator==(const Site&) const = default;
};

// Called on each freshly appended Site, so element fields start empty rather than holding old
// values.
JsonFields SiteFields(Site& s) { return {{"id", &s.id}, {"site", &s.site}}; }

TEST(JsonReadArray, ReadsEachElement) {
  struct Case {
    std::string text;
    std::vector<Site> want;
    std::string error;  // empty when the read succeeds
  };
  const std::vector<Site> old = {{"old", "old"}};
  // A null or non-object element is still appended and left empty. A top-level object or a syntax
  // error leaves the old list as it was. "*" accepts any error text.
  const Case cases[] = {
      {R"([{"id":"1","site":"a"},{"ID":"2","extra":3},{}])", {{"1", "a"}, {"2", ""}, {"", ""}}, ""},
      {"[]", {}, ""},
      {"null", {}, ""},
      {R"([null,{"site":"b"}])", {{"", ""}, {"", "b"}}, ""},
      {R"([{"id":1,"site":"a"},"x",{"id":"3"}])", {{"", "a"}, {"", ""}, {"3", ""}},
       "cannot unmarshal number into field id of type string"},
      {R"(["x"])", {{"", ""}}, "cannot unmarshal string into element 0 of type object"},
      {R"({"id":"1"})", old, "cannot unmarshal object into list of type array"},
      {"[{", old, "*"},
  };
  for (const Case& c : cases) {
    // Starting from a one-element list makes it visible whether a read replaced the list or left
    // it alone.
    std::vector<Site> sites = old;
    base::Status s = ReadJsonRecords(c.text, &sites, SiteFields);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.text << ": " << s.error().message();
    } else {
      ASSERT_FALSE(s.ok()) << c.text;
      if (c.error != "*") {
        EXPECT_EQ(s.error().message(), c.error) << c.text;
      }
    }
    EXPECT_EQ(sites, c.want) << c.text;
  }
}

}  // namespace
}  // namespace velmora::codec
