/*
 * Checks Find and StripFlags against the tree from NewTestTree. The cases cover which command each
 * word list reaches, which words are left, and the exact error text when the walk stops at the
 * root. Each case walks the same tree afresh, and a failure prints the input words.
 */
#include "cli/find.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace velmora::cli {
namespace {

TEST(Find, WalksNamesAndSkipsFlagWords) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  // path is the CommandPath reached; rest is Found::words, with the flag words seen during the
  // walk first and then everything from the stopping word on, as {"-t", "run", "-x"} leaving
  // {"-t", "-x"} shows.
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
      {{"run", ""}, "app run", {""}},
      {{"--", "run"}, "app", {"--", "run"}},             // "--" ends the walk
      // A flag word never takes the word after it, declared or not.
      {{"-h", "run"}, "app run", {"-h"}},
      {{"--help", "group", "leaf"}, "app group leaf", {"--help"}},
      {{"--nope", "run", "x"}, "app run", {"--nope", "x"}},
      {{"-v", "group", "-x", "leaf"}, "app group leaf", {"-v", "-x"}},
      {{"--nope=1", "run"}, "app run", {"--nope=1"}},
      {{"group", "", "leaf"}, "app group", {"", "leaf"}},  // below the root, a left-over word
  };
  for (const Case& c : cases) {
    Found found = Find(*root, c.words);
    EXPECT_FALSE(found.error.has_value()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.command->CommandPath(), c.path) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.words, c.rest) << ::testing::PrintToString(c.words);
  }
}

// A word that stops the walk at the root is an error even after flag words, as in {"-h", "x",
// "y"}, and only that word is named; the "Did you mean this?" lines come from SuggestionText.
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
      {{"-h", "x", "y"}, R"(unknown command "x" for "app")"},
      // The empty word and "-" name no command; the walk ends there.
      {{""}, "unknown command \"\" for \"app\"\n\nDid you mean this?\n\trun\n\tgroup\n\tping\n"},
      {{"", "run"}, "unknown command \"\" for \"app\"\n\nDid you mean this?\n\trun\n\tgroup\n\tping\n"},
      {{"-", "run"}, R"(unknown command "-" for "app")"},
  };
  for (const Case& c : cases) {
    Found found = Find(*root, c.words);
    ASSERT_TRUE(found.error.has_value()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found.error->message(), c.error);
    // On error the walk has not moved, so the command is the root object itself.
    EXPECT_EQ(found.command, root.get());
  }
}

// The empty word and "-" are kept because neither is a flag word, and everything from "--" on is
// dropped, "--" included.
TEST(StripFlags, KeepsTheWordsThatAreNotFlagsUpToTheEnd) {
  EXPECT_EQ(StripFlags({"-t", "a", "--x=1", "", "-", "b", "--", "c"}),
            (std::vector<std::string>{"a", "", "-", "b"}));
}

}  // namespace
}  // namespace velmora::cli
