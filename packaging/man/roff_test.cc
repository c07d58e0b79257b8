/*
 * Tests Escape against a table of inputs and their expected roff, and FillTemplate on a full fill
 * and on both errors it reports.
 */
#include "man/roff.h"

#include <gtest/gtest.h>

namespace velmora::man {
namespace {

TEST(RoffTest, EscapeKeepsTextLiteral) {
  struct Case {
    const char* text;
    const char* roff;
  } cases[] = {
      {"plain words", "plain words"},
      {"--help", "\\-\\-help"},
      {"C:\\path", "C:\\epath"},
      {".velmora-cli", "\\&.velmora\\-cli"},
      {"'quoted' start", "\\&'quoted' start"},
      {"a\n.b\n'c", "a\n\\&.b\n\\&'c"},
      {"mid.dot it's", "mid.dot it's"},
      {"", ""},
  };
  // The input is streamed after the expectation, so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(Escape(c.text), c.roff) << c.text;
}

TEST(RoffTest, FillTemplateReplacesEveryPlaceholder) {
  // In "@Y@@X@" the closing "@" of Y is not reused as an opening, so the two placeholders fill
  // side by side as "two1".
  base::Result<std::string> page = FillTemplate("A @X@ B @Y@@X@", {{"X", "1"}, {"Y", "two"}});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(*page, "A 1 B two1");
}

TEST(RoffTest, FillTemplateRefusesUnknownAndUnclosedPlaceholders) {
  struct Case {
    const char* page;
    const char* error;
  } cases[] = {
      {"@MISSING@", "no value for @MISSING@"},
      {"mail me@", "unclosed @ in template"},
  };
  for (const Case& c : cases) {
    // Only X has a value, so "MISSING" is unknown, and "mail me@" fails for lack of a closing "@".
    base::Result<std::string> page = FillTemplate(c.page, {{"X", "1"}});
    ASSERT_FALSE(page.ok()) << c.page;
    EXPECT_EQ(page.error().message(), c.error);
  }
}

}  // namespace
}  // namespace velmora::man
