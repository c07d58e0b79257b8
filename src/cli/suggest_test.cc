/*
 * Checks the edit distance on fixed pairs in both argument orders, and the suggestions against a
 * tree of nine commands, one of them hidden, whose attach order fixes the order of the results.
 */
#include "cli/suggest.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace velmora::cli {
namespace {

TEST(EditDistance, CountsByteEditsIgnoringCase) {
  struct Case {
    std::string a, b;
    std::size_t want;
  } cases[] = {
      {"", "", 0},        {"", "pin", 3},         {"deplo", "deploy", 1}, {"DEPLOY", "deploy", 0},
      {"lgoin", "login", 2}, {"xyz", "pin", 3},   {"kitten", "sitting", 3}, {"\xc3\xa9", "e", 2},
  };
  for (const Case& c : cases) {
    // A two-byte sequence against one ASCII letter costs 2, a substitution and a deletion, since
    // bytes rather than characters are compared.
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

// The sub-commands of the real tree, in attach order with help last.
std::unique_ptr<Command> AttachOrderTree() {
  auto root = std::make_unique<Command>("velmora", "", "");
  for (const char* name : {"deploy", "dnslink", "init", "login", "logout", "pin", "whoami", "help"}) {
    root->AddCommand(std::make_unique<Command>(name, "", "", [](Command&, const std::vector<std::string>&) {}));
  }
  auto hidden = std::make_unique<Command>("hidden", "", "", [](Command&, const std::vector<std::string>&) {});
  hidden->SetHidden(true);
  root->AddCommand(std::move(hidden));
  return root;
}

TEST(SuggestionsFor, ByDistanceOrPrefixInAttachOrder) {
  auto root = AttachOrderTree();
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  } cases[] = {
      {"deplo", {"deploy"}},
      {"lo", {"login", "logout"}},
      {"LOG", {"login", "logout"}},
      {"xyz", {}},
      {"d", {"deploy", "dnslink"}},
      {"hel", {"help"}},
      {"pn", {"pin"}},
      {"i", {"init", "pin"}},            // prefix of init, distance 2 from pin
      {"logn", {"login"}},             // logout is 3 edits away
      {"hidde", {}},                      // hidden commands are never suggested
  };
  // For "lo", logout is four edits away but kept by prefix; "logn" is one insertion from login but
  // three edits from logout and no prefix of it, so only login is suggested.
  for (const Case& c : cases) EXPECT_EQ(SuggestionsFor(*root, c.typed), c.want) << c.typed;
}

TEST(SuggestionText, ListsOneTabbedLinePerName) {
  auto root = AttachOrderTree();
  // Each name gets its own tab-led line after the heading; no match gives the empty string.
  EXPECT_EQ(SuggestionText(*root, "lo"), "\n\nDid you mean this?\n\tlogin\n\tlogout\n");
  EXPECT_EQ(SuggestionText(*root, "xyz"), "");
}

}  // namespace
}  // namespace velmora::cli
