/*
 * Compares rendered help and usage text against whole expected strings, built from the shared test
 * tree or from commands made in place. The cases show that flags are listed only once declared,
 * that sub-commands sort by name and pad to a shared width, and that hidden commands are left out.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace velmora::cli {
namespace {

void Noop(Command&, const std::vector<std::string>&) {}

TEST(Help, RootWithSubCommandsAndFlags) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  root->InitDefaultHelpFlag();
  root->InitDefaultVersionFlag();
  // The children were attached as run, group, ping but are listed in name order, and the flags are
  // likewise listed by long name; the root has no handler, so only "app [command]" appears under
  // Usage.
  EXPECT_EQ(HelpString(*root),
            "App does things\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  group       Groups things\n"
            "  ping        Pings\n"
            "  run         Runs it\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for app\n"
            "  -t, --toggle    Toggles\n"
            "  -v, --version   version for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST(Help, RunnableLeafUsesItsUseLine) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  Command& leaf = *root->FindChild("group")->FindChild("leaf");
  // No flag is declared yet, so there is neither "[flags]" nor a Flags section.
  EXPECT_EQ(UsageString(leaf), "Usage:\n  app group leaf\n");  // no flags yet
  leaf.InitDefaultHelpFlag();
  EXPECT_EQ(HelpString(leaf),
            "A leaf, long\n\nUsage:\n  app group leaf [flags]\n\nFlags:\n  -h, --help   help for leaf\n");
}

TEST(Help, ShortTextStandsInForAMissingLongText) {
  testing::Calls calls;
  auto root = NewTestTree(&calls);
  // ping has an empty long text, so its short text heads the help.
  EXPECT_EQ(HelpString(*root->FindChild("ping")), "Pings\n\nUsage:\n  app ping\n");
}

TEST(Help, TrailingWhiteSpaceOfTheLongTextIsDropped) {
  Command command("solo", "", "Solo text \t\n\n", Noop);
  EXPECT_EQ(HelpString(command), "Solo text\n\nUsage:\n  solo\n");
}

TEST(Help, NamesPadToTheLongestSiblingBeyondEleven) {
  Command root("r", "", "");
  root.AddCommand(std::make_unique<Command>("a", "short a", "", Noop));
  root.AddCommand(std::make_unique<Command>("a-much-longer-name", "short b", "", Noop));
  auto hidden = std::make_unique<Command>("zz-hidden", "never listed", "", Noop);
  hidden->SetHidden(true);
  root.AddCommand(std::move(hidden));
  // The 18-character name is longer than the 11-column minimum, so both rows pad to 18 plus one
  // space; the hidden command is neither listed nor counted.
  EXPECT_EQ(UsageString(root),
            "Usage:\n  r [command]\n\nAvailable Commands:\n"
            "  a                  short a\n"
            "  a-much-longer-name short b\n"
            "\nUse \"r [command] --help\" for more information about a command.\n");
}

TEST(Help, UseLineKeepsArgumentPlaceholders) {
  Command root("r", "", "");
  // Only the first word of the use string becomes the name; the placeholder stays in the use line,
  // which gains "[flags]" once a flag exists.
  Command& child = root.AddCommand(std::make_unique<Command>("help [command]", "", "", Noop));
  EXPECT_EQ(child.Name(), "help");
  EXPECT_EQ(child.UseLine(), "r help [command]");
  child.InitDefaultHelpFlag();
  EXPECT_EQ(child.UseLine(), "r help [command] [flags]");
}

TEST(Help, VersionLine) {
  Command root("velmora", "", "");
  root.SetVersion("beta-0.2.0");
  EXPECT_EQ(VersionString(root), "velmora version beta-0.2.0\n");
}

}  // namespace
}  // namespace velmora::cli
