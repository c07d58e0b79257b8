/*
 * Tests Execute against the tree from NewTestTree, whose Calls record the output stream, the error
 * stream and a log of initializer and handler runs. RunTree builds a fresh tree for each command
 * line, since Execute attaches commands to the root it runs on. ShownHelp rebuilds the state
 * Execute leaves a command in, so cases can compare output without spelling out each help block.
 */
#include "cli/execute.h"

#include <gtest/gtest.h>

#include "cli/help.h"
#include "cli/help_command.h"
#include "cli/test_tree.h"

namespace velmora::cli {
namespace {

using testing::Calls;

struct Outcome {
  bool ok;
  std::string out, err;
  std::vector<std::string> log;
};

Outcome RunTree(const std::vector<std::string>& words) {
  Calls calls;
  auto root = NewTestTree(&calls);
  base::Status status = Execute(*root, words);
  return {status.ok(), calls.out, calls.err, calls.log};
}

// The help of a command as it shows after the command ran.
std::string ShownHelp(const std::vector<std::string>& path, bool version) {
  Calls calls;
  auto root = NewTestTree(&calls);
  // Execute attaches help to a root with sub-commands before printing any help, so the listing
  // must include it.
  root->AddCommand(NewHelpCommand(*root));
  Command* command = root.get();
  for (const std::string& name : path) command = command->FindChild(name);
  command->InitDefaultHelpFlag();
  // version says whether the version flag was declared when the help was printed: true when the
  // root itself ran, false when it was reached through the help command.
  if (version) command->InitDefaultVersionFlag();
  return HelpString(*command);
}

TEST(Execute, HandlersGetTheirWordsAfterTheInitializer) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> log;
  } cases[] = {
      {{"run"}, {"init", "run"}},
      {{"run", "a", "-h=false", "b"}, {"init", "run a b"}},
      {{"group", "leaf", "--", "-x", "y"}, {"init", "leaf -x y"}},
      {{"ping", "extra", "-h=false"}, {"init", "ping extra"}},
  };
  // -h=false is parsed as a flag and dropped from the words; after "--", "-x" passes through as an
  // ordinary word.
  for (const Case& c : cases) {
    Outcome o = RunTree(c.words);
    EXPECT_TRUE(o.ok) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.log, c.log) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Execute, HelpVersionAndCommandsWithoutHandlerNeverReachTheInitializer) {
  // root_help carries the version flag because the root has a version set and declares that flag
  // when it runs.
  const std::string root_help = ShownHelp({}, true);
  const std::string group_help = ShownHelp({"group"}, false);
  const std::string run_help = ShownHelp({"run"}, false);
  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{}, root_help},
      {{"-t"}, root_help},
      {{"--toggle=false"}, root_help},
      {{"-th"}, root_help},
      {{"-v", "-h"}, root_help},       // help wins over version
      {{"-h", "run"}, run_help},       // a flag before the command's name is the command's
      {{"--help", "group", "leaf"}, ShownHelp({"group", "leaf"}, false)},
      {{"-v"}, "app version 1.0\n"},
      {{"-t", "--version"}, "app version 1.0\n"},
      {{"group"}, group_help},
      {{"group", "nope"}, group_help},
      {{"run", "--help", "x"}, run_help},
      {{"group", "leaf", "-h=0", "-h"}, ShownHelp({"group", "leaf"}, false)},
  };
  // The root and group have no handler, so reaching either prints its help; "group nope" stops at
  // group with a left-over word.
  for (const Case& c : cases) {
    Outcome o = RunTree(c.words);
    EXPECT_TRUE(o.ok) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.err, "") << ::testing::PrintToString(c.words);
    EXPECT_TRUE(o.log.empty()) << ::testing::PrintToString(c.words);
  }
}

TEST(Execute, FlagErrorsPrintTheCommandsUsageAndAreReturned) {
  Calls calls;
  auto root = NewTestTree(&calls);
  base::Status status = Execute(*root, {"run", "-t"});
  ASSERT_FALSE(status.ok());
  // -t is declared only on the root, so run, the command found, rejects it.
  EXPECT_EQ(status.error().message(), "unknown shorthand flag: 't' in -t");
  EXPECT_EQ(calls.err, "Error: unknown shorthand flag: 't' in -t\n"
                       "Usage:\n  app run [flags]\n\nFlags:\n  -h, --help   help for run\n\n");
  EXPECT_EQ(calls.out, "");
  EXPECT_TRUE(calls.log.empty());

  // run has no version set, so no --version flag is declared for it.
  Outcome version = RunTree({"run", "--version"});
  EXPECT_FALSE(version.ok);
  EXPECT_EQ(version.err.substr(0, version.err.find('\n')), "Error: unknown flag: --version");

  // Flags before the command name belong to the command found, too.
  Outcome root_flag = RunTree({"-t", "ping"});
  EXPECT_FALSE(root_flag.ok);
  EXPECT_EQ(root_flag.err.substr(0, root_flag.err.find('\n')), "Error: unknown shorthand flag: 't' in -t");

  // Flags are parsed in full before help is looked at, so the bad -x is reported.
  Outcome help_then_bad = RunTree({"-h", "-x"});  // a bad flag beats --help
  EXPECT_FALSE(help_then_bad.ok);
  EXPECT_EQ(help_then_bad.out, "");
  EXPECT_EQ(help_then_bad.err.substr(0, help_then_bad.err.find('\n')), "Error: unknown shorthand flag: 'x' in -x");
}

TEST(Execute, UnknownCommandPrintsErrorAndHint) {
  Calls calls;
  auto root = NewTestTree(&calls);
  base::Status status = Execute(*root, {"hlep"});
  ASSERT_FALSE(status.ok());
  // The message carries a suggestion for the mistyped name, and the hint names the root because
  // the walk stopped there.
  const std::string message = "unknown command \"hlep\" for \"app\"\n\nDid you mean this?\n\thelp\n";
  EXPECT_EQ(status.error().message(), message);
  EXPECT_EQ(calls.err, "Error: " + message + "\nRun 'app --help' for usage.\n");
  EXPECT_EQ(calls.out, "");
  EXPECT_TRUE(calls.log.empty());
}

TEST(Execute, HelpCommand) {
  Calls calls;
  auto root = NewTestTree(&calls);
  ASSERT_TRUE(Execute(*root, {"help"}).ok());
  EXPECT_EQ(root->Commands().back()->Name(), "help");  // attached after the others
  // The help command runs as a handler, so the initializer runs. It prints the root's help without
  // the version flag, which the root never declared.
  EXPECT_EQ(calls.out, ShownHelp({}, false));           // no version line
  EXPECT_EQ(calls.log, std::vector<std::string>{"init"});

  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{"help", "run"}, ShownHelp({"run"}, false)},
      {{"help", "group", "leaf", "extra"}, ShownHelp({"group", "leaf"}, false)},
      {{"help", "help"}, ShownHelp({"help"}, false)},
  };
  // Words after the topic's path are ignored, and "help help" shows the help command's own help.
  for (const Case& c : cases) {
    Outcome o = RunTree(c.words);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(ShownHelp({"help"}, false),
            "Help provides help for any command in the application.\n"
            "Simply type app help [path to command] for full details.\n\n"
            "Usage:\n  app help [flags]\n\nFlags:\n  -h, --help   help for help\n");
}

TEST(Execute, HelpCommandWithAnUnknownTopic) {
  Calls calls;
  auto root = NewTestTree(&calls);
  // A topic word without a backtick is shown in backticks, and one containing a backtick in double
  // quotes. The root's usage goes to the error stream.
  ASSERT_TRUE(Execute(*root, {"help", "nope", "x`y"}).ok());
  EXPECT_EQ(calls.out, "");
  // The root has not run, so only its own declared flag shows.
  EXPECT_EQ(calls.err,
            "Unknown help topic [`nope` \"x`y\"]\n"
            "Usage:\n  app [command]\n\nAvailable Commands:\n"
            "  group       Groups things\n"
            "  help        Help about any command\n"
            "  ping        Pings\n"
            "  run         Runs it\n\n"
            "Flags:\n  -t, --toggle   Toggles\n\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST(Execute, HandlersShareTheRootsContext) {
  Calls calls;
  auto root = NewTestTree(&calls);
  std::shared_ptr<sync::Context> seen;
  root->AddCommand(std::make_unique<Command>(
      "ctx", "", "", [&seen](Command& self, const std::vector<std::string>&) { seen = self.context_ptr(); }));
  ASSERT_TRUE(Execute(*root, {"ctx"}).ok());
  ASSERT_NE(seen, nullptr);
  // The handler sees the root's context itself, not a copy, and nothing here cancels it.
  EXPECT_EQ(seen, root->context_ptr());
  EXPECT_FALSE(seen->Cancelled());
}

TEST(Execute, CompletionRequest) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{"__complete"}, "group\tGroups things\nhelp\tHelp about any command\nping\tPings\nrun\tRuns it\n:4\n"},
      {{"__complete", "r"}, "run\tRuns it\n:4\n"},
      {{"__completeNoDesc", ""}, "group\nhelp\nping\nrun\n:4\n"},
      {{"__complete", "group", ""}, "leaf\tA leaf\n:4\n"},
      {{"__complete", "group", "leaf", ""}, ":0\n"},
      {{"__complete", "group", "x", ""}, ":4\n"},
      {{"__complete", "nope", ""}, ":4\n"},
      {{"__complete", "--t"}, "--toggle\tToggles\n:4\n"},
      {{"__completeNoDesc", "-"}, "--help\n-h\n--toggle\n-t\n--version\n-v\n:4\n"},
      {{"__complete", "run", "-"}, "--help\thelp for run\n-h\thelp for run\n:0\n"},
      {{"__complete", "-t", "--help", "g"}, "group\tGroups things\n:4\n"},
  };
  // A failed walk ("nope") or an argument word ("group x") gives no candidates. "run" has no
  // sub-commands, hence :0, and flags typed before the partial word are skipped by the walk.
  for (const Case& c : cases) {
    Outcome o = RunTree(c.words);
    EXPECT_TRUE(o.ok) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.words);
    EXPECT_EQ(o.err, "");
  }
  // Only asked for as the first word; never listed.
  Outcome later = RunTree({"-t", "__complete"});
  // "__complete" after another word is not a request, so no completion command is attached and the
  // walk fails.
  EXPECT_FALSE(later.ok);
  // With no words the root's help is printed, and the request command is absent from it because it
  // was never attached.
  EXPECT_EQ(RunTree({}).out.find("__complete"), std::string::npos);
}

}  // namespace
}  // namespace velmora::cli
