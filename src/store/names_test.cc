/*
 * Checks each name rule with lists of names it must accept and names it must refuse. Each failing
 * name is printed alongside its expectation.
 */
#include "store/names.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::store {
namespace {

TEST(NamesTest, SiteNamesAreDnsLabels) {
  // The long name is 63 characters (six runs of ten plus "123"). The one refused below is 64.
  for (const char* good : {"a", "hello", "my-site-2", "0", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij123"}) {
    EXPECT_TRUE(ValidSiteName(good)) << good;
  }
  for (const char* bad : {"", "-a", "a-", "Hello", "a_b", "a.b", "a b", "é",
                          "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij1234"}) {
    EXPECT_FALSE(ValidSiteName(bad)) << bad;
  }
}

TEST(NamesTest, EmailsHaveOneAtAndADomainWithADotAndNoBlanksOrControls) {
  // Non-ASCII letters pass in both the local part and the domain.
  for (const char* good : {"ada@example.org", "a.b+c@mail.example.org", "ÿves@exämple.org"}) {
    EXPECT_TRUE(ValidEmail(good)) << good;
  }
  // 250 letters plus "@example.org" makes 262 bytes, over the 254 limit.
  const std::string long_local(250, 'a');
  for (const std::string& bad :
       {std::string(), std::string("ada"), std::string("@example.org"), std::string("ada@"),
        std::string("a da@example.org"), std::string("x@y@z.org"), std::string("ada@localhost"),
        std::string("ada@.example.org"), std::string("ada@example.org."), std::string("ada@example..org"),
        std::string("ada\t@example.org"), std::string("ada\x1b[2J@example.org"), std::string("ada\x7f@example.org"),
        std::string("ada\xc2\x9b@example.org"), std::string("ada\xff@example.org"), long_local + "@example.org"}) {
    EXPECT_FALSE(ValidEmail(bad)) << bad;
  }
}

TEST(NamesTest, NamesAndLabelsArePlainText) {
  for (const char* good : {"", "Ann Lee", "Zoë", "名前"}) EXPECT_TRUE(ValidName(good)) << good;
  // A NUL in the middle needs the explicit length 3. "\xc0\xaf" must be refused as text, and 201
  // bytes is one over the limit.
  for (const std::string& bad : {std::string("Ann\nLee"), std::string("\x1b]0;pwned\x07"), std::string("a\0b", 3),
                                 std::string("\xc0\xaf"), std::string(201, 'a')}) {
    EXPECT_FALSE(ValidName(bad)) << bad;
  }
  // Labels may hold spaces, and the default label's form is itself a valid label.
  for (const char* good : {"ci", "laptop 2025", "2025-03-01-1"}) EXPECT_TRUE(ValidLabel(good)) << good;
  for (const std::string& bad : {std::string(), std::string("ci\tprod"), std::string(65, 'l')}) {
    EXPECT_FALSE(ValidLabel(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora::store
