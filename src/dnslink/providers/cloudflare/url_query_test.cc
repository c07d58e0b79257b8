/*
 * Checks, by example, that queries come out sorted by name with form escaping, and that a path
 * segment cannot reach outside itself.
 */
#include "dnslink/providers/cloudflare/url_query.h"

#include <gtest/gtest.h>

namespace velmora::dnslink::cloudflare {
namespace {

TEST(EncodeQuery, SortsByNameAndFormEncodes) {
  EXPECT_EQ(EncodeQuery({{"type", "TXT"}, {"page", "1"}, {"name", "_dnslink.a.example"}}),
            "name=_dnslink.a.example&page=1&type=TXT");
  EXPECT_EQ(EncodeQuery({{"per_page", "50"}, {"name", "b\xc3\xbc" "cher.example"}}),
            "name=b%C3%BCcher.example&per_page=50");
  // The '&', '=', '+' and '/' characters are escaped, so a value cannot split a pair or add one;
  // the blank becomes '+' and '~' is kept.
  EXPECT_EQ(EncodeQuery({{"name", "a b&c=d+e/~"}}), "name=a+b%26c%3Dd%2Be%2F~");
  EXPECT_EQ(EncodeQuery({{"name", ""}, {"b", "2"}, {"b", "1"}}), "b=2&b=1&name=");
  EXPECT_EQ(EncodeQuery({}), "");
}

TEST(EscapePathSegment, KeepsIdentifiersInsideTheirSegment) {
  EXPECT_EQ(EscapePathSegment("023e105f4ecef8ad9ca31a8372d0c353"), "023e105f4ecef8ad9ca31a8372d0c353");
  // Slashes, '?' and '#' are escaped, so '..' stays a plain segment name.
  EXPECT_EQ(EscapePathSegment("../x/y?z#w"), "..%2Fx%2Fy%3Fz%23w");
  EXPECT_EQ(EscapePathSegment("a b"), "a%20b");
}

}  // namespace
}  // namespace velmora::dnslink::cloudflare
