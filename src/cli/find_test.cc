#include "cli/find.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace velmora::cli {
namespace {

TEST(Find, WalksNamesAndSkipsFlagWords) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "app", {}},
      {{"run"}, "app run", {}},
      {{"run", "a", "b"}, "app run", {"a", "b"}},
      {{"-t", "run", "-x"}, "app run", {"-t", "-x"}},
      {{"--toggle=false", "group", "leaf", "x"}, "app group leaf", {"--toggle=false", "x"}},
      {{"group", "nope"}, "app group", {"nope"}},          // left-over words below the root
      {{"group", "leaf", "group"}, "app group leaf", {"group"}},
      {{"run", "run"}, "app run", {"run"}},
      {{"", "run"}, "app run", {""}},                    // the empty word is not a name
      {{"--", "run"}, "app", {"--", "run"}},             // "--" ends the walk
      // An undeclared flag is taken to carry the next word: with one word
      // after it the walk ends, with more that word is skipped.
      {{"-h", "run"}, "app", {"-h", "run"}},
      {{"--help", "run"}, "app", {"--help", "run"}},
      {{"--nope", "x", "run"}, "app run", {"--nope", "x"}},
      {{"--nope=1", "run"}, "app run", {"--nope=1"}},
  };
  for (const Case& c : cases) {
    Found found = Find(*root, c.words);
    EXPECT_FALSE(found.error.has_value()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.command->CommandPath(), c.path) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.words, c.rest) << ::testing::PrintToString(c.words);
  }
}

TEST(Find, ALeftOverWordAtTheRootIsAnUnknownCommand) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"xyz"}, R"(unknown command "xyz" for "app")"},
      {{"rnu", "a"}, "unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n"},
      {{"-t", "Ping"}, "unknown command \"Ping\" for \"app\"\n\nDid you mean this?\n\tping\n"},
      {{"g\"o"}, R"(unknown command "g\"o" for "app")"},
      {{"-h", "x", "y"}, R"(unknown command "y" for "app")"},
  };
  for (const Case& c : cases) {
    Found found = Find(*root, c.words);
    ASSERT_TRUE(found.error.has_value()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.error->message(), c.error);
    EXPECT_EQ(found.command, root.get());
  }
}

TEST(Find, DeclaredFlagsChangeWhatIsSkipped) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  root->InitDefaultHelpFlag();
  Found found = Find(*root, {"-h", "run"});
  EXPECT_EQ(found.command->CommandPath(), "app run");
  EXPECT_EQ(found.words, std::vector<std::string>{"-h"});
}

}  // namespace
}  // namespace velmora::cli
