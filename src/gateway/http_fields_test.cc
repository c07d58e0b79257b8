// The request fields the gateway reads and the ones it writes, each a table:
// HTTP dates, preconditions and If-Range, trustless formats and CAR
// parameters, Accept-Encoding, Content-Disposition, CIDs in host labels.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/cid_label.h"
#include "gateway/conditional.h"
#include "gateway/disposition.h"
#include "gateway/gateway_fixture_test.h"
#include "gateway/http_date.h"
#include "gateway/negotiation.h"

namespace velmora::gateway {
namespace {

// 2026-03-01, a Sunday.
constexpr std::time_t kNow = 1772323200;

// Checks the epoch itself and a leap day, beside the example date used across these tables.
TEST(HttpDateTest, WritesImfFixdate) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(HttpDateTest, ReadsTheThreeForms) {
  struct Case {
    const char* text;
    std::optional<std::time_t> seconds;
  };
  // Each case goes through ParseHttpDate with kNow, so RFC 850 years resolve against 2026. The
  // nullopt cases cover an impossible day, hour 24, a wrong zone, a one-digit day, trailing space,
  // a two-digit year in the fixed form and a lower-case month.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 16 08:49:37 1994", 784975777},
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},  // the day name is not checked
      {"Friday, 01-Jan-75 00:00:00 GMT", 3313526400},  // within 50 years ahead of 2026: 2075
      {"Tuesday, 01-Jan-77 00:00:00 GMT", 220924800},   // more than 50 years ahead: 1977
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Tue, 29 Feb 2001 00:00:00 GMT", std::nullopt},
      {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // All three forms of the same instant must give 784111777; the asctime case with day 16 lands
    // ten days, 864000 seconds, later.
    EXPECT_EQ(ParseHttpDate(c.text, kNow), c.seconds);
  }
}

TEST(PreconditionTest, Rfc9110Order) {
  // The validators' date, 1000, sits between before (999) and after (1001), and at equals it, so
  // every date comparison turns on one second.
  const Validators validators{"\"v1\"", 1000, true};
  struct Case {
    Headers headers;
    Precondition expect;
  };
  const std::string before = FormatHttpDate(999);
  const std::string at = FormatHttpDate(1000);
  const std::string after = FormatHttpDate(1001);
  // The cases follow the precedence order. A present If-Match decides and If-Unmodified-Since is
  // then ignored, a present If-None-Match likewise hides If-Modified-Since, and a date that fails
  // to parse counts as absent.
  const Case cases[] = {
      {{}, Precondition::kProceed},
      {{{"If-None-Match", "\"v1\""}}, Precondition::kNotModified},
      {{{"If-None-Match", "W/\"v1\""}}, Precondition::kNotModified},
      {{{"If-None-Match", "\"v2\", *"}}, Precondition::kNotModified},
      {{{"If-None-Match", "\"v2\""}, {"If-Modified-Since", after}}, Precondition::kProceed},
      {{{"If-Modified-Since", at}}, Precondition::kNotModified},
      {{{"If-Modified-Since", before}}, Precondition::kProceed},
      {{{"If-Modified-Since", "garbage"}}, Precondition::kProceed},
      {{{"If-Match", "\"v1\""}}, Precondition::kProceed},
      {{{"If-Match", "\"v2\", \"v1\""}}, Precondition::kProceed},
      {{{"If-Match", "W/\"v1\""}}, Precondition::kFailed},
      {{{"If-Match", "\"v2\""}, {"If-None-Match", "\"v1\""}}, Precondition::kFailed},
      {{{"If-Match", "\"v1\""}, {"If-None-Match", "\"v1\""}}, Precondition::kNotModified},
      {{{"If-Match", "\"v1\""}, {"If-Unmodified-Since", before}}, Precondition::kProceed},
      {{{"If-Unmodified-Since", before}}, Precondition::kFailed},
      {{{"If-Unmodified-Since", at}}, Precondition::kProceed},
      {{{"If-Unmodified-Since", "garbage"}}, Precondition::kProceed},
  };
  for (const Case& c : cases) {
    Request request{"GET", "h", "/", c.headers};
    std::string trace;
    // The trace lists every header of the case, since several cases share a first header.
    for (const auto& [name, value] : c.headers) trace += name + ": " + value + "; ";
    SCOPED_TRACE(trace);
    // If-None-Match compares weakly, so W/"v1" matches, while If-Match compares strongly and
    // rejects it.
    EXPECT_EQ(EvaluatePreconditions(request, validators, kNow), c.expect);
  }
  // Without validators, only an If-Match can fail.
  const Validators none;
  EXPECT_EQ(EvaluatePreconditions(Request{"GET", "h", "/", {{"If-Match", "*"}}}, none, kNow), Precondition::kFailed);
  EXPECT_EQ(EvaluatePreconditions(Request{"GET", "h", "/", {{"If-Modified-Since", at}}}, none, kNow),
            Precondition::kProceed);
}

TEST(IfRangeTest, StrongTagsAndExactStrongDates) {
  const Validators strong{"\"v1\"", 1000, true};
  // Same tag and date as strong, but with the third field false, so its date cannot satisfy
  // If-Range.
  const Validators weak_date{"\"v1\"", 1000, false};
  const std::string at = FormatHttpDate(1000);
  EXPECT_TRUE(IfRangeHolds("\"v1\"", strong, kNow));
  // Surrounding spaces are trimmed before the tag is compared.
  EXPECT_TRUE(IfRangeHolds(" \"v1\" ", strong, kNow));
  // A weak tag never satisfies If-Range, even with the same opaque value.
  EXPECT_FALSE(IfRangeHolds("W/\"v1\"", strong, kNow));
  EXPECT_FALSE(IfRangeHolds("\"v2\"", strong, kNow));
  // If-Range holds a single validator, so a list fails.
  EXPECT_FALSE(IfRangeHolds("\"v1\", \"v2\"", strong, kNow));
  // A date holds only when it equals the validators' date exactly and that date is strong; one
  // second later, as with 1001, fails.
  EXPECT_TRUE(IfRangeHolds(at, strong, kNow));
  EXPECT_FALSE(IfRangeHolds(at, weak_date, kNow));
  EXPECT_FALSE(IfRangeHolds(FormatHttpDate(1001), strong, kNow));
  // Text that is neither a tag nor a date fails, as does a date when there is no validator date to
  // match.
  EXPECT_FALSE(IfRangeHolds("tomorrow", strong, kNow));
  EXPECT_FALSE(IfRangeHolds(at, Validators{"\"v1\"", std::nullopt, false}, kNow));
}

TEST(NegotiationTest, Table) {
  struct Case {
    const char* query;
    const char* accept;
    Negotiated::Format format;
    bool by_accept;
    DagScope scope;
    int refusal;
  };
  using N = Negotiated;
  // Each row gives the query and the Accept header, then the expected format, whether Accept chose
  // it, the DAG scope and the refusal status, which is 0 when there is none.
  const Case cases[] = {
      {"", "", N::kDeserialized, false, DagScope::kAll, 0},
      {"", "text/html,*/*;q=0.8", N::kDeserialized, false, DagScope::kAll, 0},
      {"format=raw", "", N::kRaw, false, DagScope::kAll, 0},
      {"format=car", "", N::kCar, false, DagScope::kAll, 0},
      {"format=car&dag-scope=block", "", N::kCar, false, DagScope::kBlock, 0},
      {"format=car&dag-scope=entity", "", N::kCar, false, DagScope::kEntity, 0},
      {"format=car&dag-scope=all", "", N::kCar, false, DagScope::kAll, 0},
      {"format=car&entity-bytes=0:*", "", N::kCar, false, DagScope::kEntity, 0},
      {"format=car&dag-scope=all&entity-bytes=-5:-1", "", N::kCar, false, DagScope::kEntity, 0},
      {"format=raw&dag-scope=nonsense", "", N::kRaw, false, DagScope::kAll, 0},
      {"format=car&car-version=1&car-order=dfs&car-dups=n", "", N::kCar, false, DagScope::kAll, 0},
      {"format=json", "", N::kDeserialized, false, DagScope::kAll, 400},
      {"format=car&car-version=2", "", N::kCar, false, DagScope::kAll, 400},
      {"format=car&entity-bytes=a:b", "", N::kCar, false, DagScope::kAll, 400},
      {"format=car&entity-bytes=1:2:3", "", N::kCar, false, DagScope::kAll, 400},
      {"format=car&entity-bytes=99999999999999999999:*", "", N::kCar, false, DagScope::kAll, 400},
      {"", "application/vnd.ipld.raw", N::kRaw, true, DagScope::kAll, 0},
      {"", "APPLICATION/VND.IPLD.CAR; Version=\"1\"", N::kCar, true, DagScope::kAll, 0},
      {"", "application/vnd.ipld.car;q=0.5, application/vnd.ipld.raw", N::kRaw, true, DagScope::kAll, 0},
      {"", "application/vnd.ipld.raw;q=0.2, application/vnd.ipld.car;q=0.9", N::kCar, true, DagScope::kAll, 0},
      {"", "application/vnd.ipld.car;q=0.5, application/vnd.ipld.raw;q=0.5", N::kCar, true, DagScope::kAll, 0},
      {"", "application/vnd.ipld.car;q=2", N::kDeserialized, false, DagScope::kAll, 0},
      {"", "application/vnd.ipld.car;dups=y", N::kDeserialized, false, DagScope::kAll, 406},
      {"", "application/vnd.ipld.car;order=bfs", N::kDeserialized, false, DagScope::kAll, 406},
      {"format=raw", "application/vnd.ipld.car;dups=y", N::kRaw, false, DagScope::kAll, 0},
  };
  // In these rows any entity-bytes forces the entity scope even over dag-scope=all, and an unknown
  // dag-scope is ignored. A q above 1 drops that type rather than refusing, unsupported CAR
  // parameters in Accept refuse with 406, and an explicit format in the query overrides Accept.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " | " + c.accept);
    Request request{"GET", "h", "/", {}};
    // An empty accept string means no Accept header at all, not an empty one.
    if (*c.accept != '\0') request.headers.emplace_back("Accept", c.accept);
    const Negotiated n = Negotiate(request, c.query);
    EXPECT_EQ(n.refusal, c.refusal) << n.reason;
    // Refused rows assert only the status; their other fields go unchecked.
    if (c.refusal != 0) continue;
    EXPECT_EQ(n.format, c.format);
    EXPECT_EQ(n.by_accept, c.by_accept);
    EXPECT_EQ(n.scope, c.scope);
  }
  // A negative start keeps its sign, and "*" leaves the end unset.
  const Negotiated bytes = Negotiate(Request{}, "format=car&entity-bytes=-1024:*");
  ASSERT_TRUE(bytes.bytes.has_value());
  EXPECT_EQ(bytes.bytes->from, -1024);
  EXPECT_EQ(bytes.bytes->to, std::nullopt);
  // A negative end is kept as given, even after a positive start, and the query still yields a
  // range.
  EXPECT_EQ(Negotiate(Request{}, "format=car&entity-bytes=499:-1000").bytes->to, -1000);
}

TEST(NegotiationTest, AcceptEncoding) {
  struct Case {
    const char* header;
    bool gzip;
  };
  // Matching is case-insensitive and accepts x-gzip, and any q of zero refuses. A bare * admits
  // gzip unless gzip itself has q=0, a q outside 0 to 1 or not a number refuses, and spaces around
  // tokens and parameters are ignored.
  const Case cases[] = {
      {"gzip", true},          {"GZIP", true},         {"deflate, gzip;q=1.0", true}, {"x-gzip", true},
      {"gzip;q=0", false},     {"gzip;q=0.000", false}, {"*", true},                  {"*;q=0", false},
      {"*, gzip;q=0", false},  {"br", false},           {"", false},                   {"identity", false},
      {"gzip;q=1.5", false},   {"gzip;q=x", false},     {"  gzip  ;  q=0.5 ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

TEST(DispositionTest, Table) {
  // With no file name, the header is just the disposition type.
  EXPECT_EQ(ContentDisposition(false, ""), "inline");
  EXPECT_EQ(ContentDisposition(true, ""), "attachment");
  EXPECT_EQ(ContentDisposition(false, "a b.txt"), "inline; filename=\"a b.txt\"");
  // Each of the eight non-ASCII bytes becomes one underscore in filename, while filename*
  // percent-encodes the original bytes.
  EXPECT_EQ(ContentDisposition(true, "test\xd1\x82\xd0\xb5\xd1\x81\xd1\x82.jpg"),
            "attachment; filename=\"test________.jpg\"; filename*=UTF-8''test%D1%82%D0%B5%D1%81%D1%82.jpg");
  // Quote, backslash, CR and LF are also replaced in filename, and a replacement brings in a
  // filename* with their percent-encoding.
  EXPECT_EQ(ContentDisposition(true, "a\"b\\c\r\nd"),
            "attachment; filename=\"a_b_c__d\"; filename*=UTF-8''a%22b%5Cc%0D%0Ad");
  // Without a filename parameter, an absent or false download gives no header at all.
  EXPECT_EQ(DispositionFromQuery(""), "");
  EXPECT_EQ(DispositionFromQuery("download=false"), "");
  EXPECT_EQ(DispositionFromQuery("download=false&filename=x"), "inline; filename=\"x\"");
  // The query value is percent-decoded first, so each non-ASCII %XX byte turns into one underscore
  // in filename and is encoded again in filename*.
  EXPECT_EQ(DispositionFromQuery("filename=r%C3%A9sum%C3%A9.pdf&download=true"),
            "attachment; filename=\"r__sum__.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf");
}

TEST(CidLabelTest, CaseInsensitiveBases) {
  // Any CID will do; its base32 string is the reference every other base is checked against.
  const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecDagPb, "x");
  const std::string base32 = cid.String();
  auto canonical = ParseCidLabel(base32);
  ASSERT_TRUE(canonical.ok());
  EXPECT_TRUE(canonical->canonical);
  EXPECT_EQ(canonical->cid, cid);
  std::string hex = "f";
  // Builds the base16 form by hand: "f", then two lower-case hex digits per byte.
  for (unsigned char byte : cid.bytes()) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  for (const std::string& other : {testing::Base36(cid), hex}) {
    SCOPED_TRACE(other);
    auto label = ParseCidLabel(other);
    if (other.size() > 63) {
      EXPECT_FALSE(label.ok());  // no DNS label holds it
      continue;
    }
    ASSERT_TRUE(label.ok());
    // Only the base32 string counts as canonical; other bases parse to the same CID but are
    // flagged.
    EXPECT_FALSE(label->canonical);
    EXPECT_EQ(label->cid, cid);
  }
  // A short identity CID fits in base16, base32hex and base36 alike.
  const ipfs::Cid probe = *ipfs::Cid::FromString("bafkqaaa");
  // The multibase prefixes f, v and k select base16, base32hex and base36.
  for (const char* label : {"f01550000", "v05ag000", "kdaznk"}) {
    auto parsed = ParseCidLabel(label);
    ASSERT_TRUE(parsed.ok()) << label;
    EXPECT_EQ(parsed->cid, probe) << label;
    EXPECT_FALSE(parsed->canonical);
  }
  // Every rejected label, whatever its fault, yields the same kNeedsBase32 message; the last one
  // is 71 characters, longer than a DNS label.
  for (const std::string& bad : {std::string("qmywapjzv5czsna625s3xf2nemtygpphdwez79ojwnpbdg"), std::string("b"),
                                 std::string("bafy!"), std::string(""), std::string("zabc"), std::string("f0"),
                                 std::string("hello"), "b" + std::string(70, 'a')}) {
    auto label = ParseCidLabel(bad);
    ASSERT_FALSE(label.ok()) << bad;
    EXPECT_EQ(label.error().message(), kNeedsBase32);
  }
}

}  // namespace
}  // namespace velmora::gateway
