/*
 * Checks FlagSet parsing and help formatting against a set of three flags, toggle, help and
 * version, each with a one-letter shorthand. One table covers the accepted word forms with the
 * values and arguments they give, and another covers the first error a bad word list gives. The
 * last tests fix the exact column alignment of Usages. Every case builds a fresh set from
 * RootFlags because flag values carry over between Parse calls.
 */
#include "cli/flag_set.h"

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

// Declared in an order other than name order; Usages still lists help, toggle, version.
FlagSet RootFlags() {
  FlagSet flags;
  flags.AddBool("toggle", 't', "Help message for toggle");
  flags.AddBool("help", 'h', "help for velmora");
  flags.AddBool("version", 'v', "version for velmora");
  return flags;
}

TEST(FlagSet, ParsesTheBoolForms) {
  struct Case {
    std::vector<std::string> words;
    // The expected value of each flag after parsing, then the expected Args().
    bool toggle, help, version;
    std::vector<std::string> args;
  } cases[] = {
      {{}, false, false, false, {}},
      {{"-t"}, true, false, false, {}},
      {{"--toggle"}, true, false, false, {}},
      {{"--toggle=false"}, false, false, false, {}},
      {{"--toggle=true"}, true, false, false, {}},
      {{"-t=false"}, false, false, false, {}},
      {{"-t", "--toggle=0"}, false, false, false, {}},  // the last one wins
      {{"-th"}, true, true, false, {}},
      {{"-thv"}, true, true, true, {}},
      {{"-vt=F"}, false, false, true, {}},
      {{"a", "-t", "b"}, true, false, false, {"a", "b"}},  // flags anywhere
      {{"--toggle", "false"}, true, false, false, {"false"}},
      {{"-", ""}, false, false, false, {"-", ""}},
      {{"x", "--", "-h", "--nope"}, false, false, false, {"x", "-h", "--nope"}},
      {{"--help=T", "--version=TRUE", "--toggle=1"}, true, true, true, {}},
  };
  for (const Case& c : cases) {
    FlagSet flags = RootFlags();
    ASSERT_TRUE(flags.Parse(c.words).ok()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(flags.GetBool("toggle"), c.toggle) << ::testing::PrintToString(c.words);
    EXPECT_EQ(flags.GetBool("help"), c.help) << ::testing::PrintToString(c.words);
    EXPECT_EQ(flags.GetBool("version"), c.version) << ::testing::PrintToString(c.words);
    EXPECT_EQ(flags.Args(), c.args) << ::testing::PrintToString(c.words);
  }
}

// The error texts carry no "Error: " prefix. A word whose first byte is not ASCII is reported
// through QuoteByte, which shows that byte as the code point of the same number, written out in
// UTF-8.
TEST(FlagSet, ReportsBadWords) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-tx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-txy"}, "unknown shorthand flag: 'x' in -xy"},
      {{"-t="}, "unknown shorthand flag: '=' in -="},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"--toggle=maybe"},
       R"(invalid argument "maybe" for "-t, --toggle" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"-t=yes"},
       R"(invalid argument "yes" for "-t, --toggle" flag: strconv.ParseBool: parsing "yes": invalid syntax)"},
      {{"--help="},
       R"(invalid argument "" for "-h, --help" flag: strconv.ParseBool: parsing "": invalid syntax)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-t", "--nope", "-x"}, "unknown flag: --nope"},  // the first bad word
  };
  // Parse stops at the first bad word, so in {"-t", "--nope", "-x"} the "-x" is never examined.
  for (const Case& c : cases) {
    FlagSet flags = RootFlags();
    base::Status status = flags.Parse(c.words);
    ASSERT_FALSE(status.ok()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(status.error().message(), c.error);
  }
}

// Without a shorthand the error names the flag as "--long" alone.
TEST(FlagSet, InvalidValueOfAFlagWithoutShortForm) {
  FlagSet flags;
  flags.AddBool("long", '\0', "only long");
  base::Status status = flags.Parse({"--long=2"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            R"(invalid argument "2" for "--long" flag: strconv.ParseBool: parsing "2": invalid syntax)");
}

// A long-only name gets six leading spaces so that it lines up with "-x, " forms. "
// --alpha-long" is 18 wide and gets 3 spaces, while "  -z, --zeta" is 12 wide and gets 9. A single
// flag always gets 3.
TEST(FlagSet, UsagesAlignThreeColumnsAfterTheLongestFlag) {
  EXPECT_EQ(RootFlags().Usages(),
            "  -h, --help      help for velmora\n"
            "  -t, --toggle    Help message for toggle\n"
            "  -v, --version   version for velmora\n");
  FlagSet one;
  one.AddBool("help", 'h', "help for deploy");
  EXPECT_EQ(one.Usages(), "  -h, --help   help for deploy\n");
  FlagSet mixed;
  mixed.AddBool("zeta", 'z', "z");
  mixed.AddBool("alpha-long", '\0', "a");
  EXPECT_EQ(mixed.Usages(),
            "      --alpha-long   a\n"
            "  -z, --zeta         z\n");
}

}  // namespace
}  // namespace velmora::cli
