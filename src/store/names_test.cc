#include "store/names.h"

#include <gtest/gtest.h>

namespace velmora::store {
namespace {

TEST(NamesTest, SiteNamesAreDnsLabels) {
  for (const char* good : {"a", "hello", "my-site-2", "0", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij123"}) {
    EXPECT_TRUE(ValidSiteName(good)) << good;
  }
  for (const char* bad : {"", "-a", "a-", "Hello", "a_b", "a.b", "a b", "é",
                          "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij1234"}) {
    EXPECT_FALSE(ValidSiteName(bad)) << bad;
  }
}

TEST(NamesTest, Emails) {
  for (const char* good : {"ada@example.org", "a.b+c@mail.example.org"}) EXPECT_TRUE(ValidEmail(good)) << good;
  for (const char* bad : {"", "ada", "@example.org", "ada@", "a da@example.org"}) EXPECT_FALSE(ValidEmail(bad)) << bad;
}

}  // namespace
}  // namespace velmora::store
