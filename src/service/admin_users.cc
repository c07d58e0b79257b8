// The user commands: accounts, tokens, quotas and pins.
#include <iostream>

#include "service/admin_commands.h"
#include "service/admin_text.h"
#include "store/names.h"
#include "store/secrets.h"

namespace velmora::service {
namespace {

// Prints "-" for a time never recorded, such as a token not yet used.
std::string OptionalTime(const std::optional<std::int64_t>& seconds) { return seconds ? UtcTime(*seconds) : "-"; }

// Makes a token, stores its hash with `add` and prints the token.
void IssueToken(const std::function<base::Result<std::string>(const std::string& hash)>& add) {
  // Only the hash is handed to the store; the plain token is not kept here and is written to
  // standard output once, after the result of `add` has gone through OrExit.
  const std::string token = store::NewToken();
  OrExit(add(store::TokenHash(token)));
  std::cout << token << "\n";
}

}  // namespace

void UserAdd(const Invocation& call) {
  const std::string& email = call.operands[0];
  if (!store::ValidEmail(email)) Exit(base::Error(store::kBadEmail));
  std::string name = call.line.Flag("name");
  if (!store::ValidName(name)) Exit(base::Error(store::kBadName));
  if (name.empty()) name = email.substr(0, email.find('@'));
  IssueToken([&](const std::string& hash) { return call.store.AddUser(email, name, hash); });
}

void UserToken(const Invocation& call) {
  const std::string label = call.line.Flag("label");
  // ValidLabel runs only when --label was given; without it the empty label goes to AddToken.
  if (call.line.flags.count("label") != 0 && !store::ValidLabel(label)) Exit(base::Error(store::kBadLabel));
  IssueToken([&](const std::string& hash) { return call.store.AddToken(call.operands[0], hash, label); });
}

void UserTokens(const Invocation& call) {
  std::vector<store::TokenInfo> tokens = OrExit(call.store.ListTokens(call.operands[0]));
  std::cout << "LABEL\tCREATED\tLAST USED\n";
  for (const store::TokenInfo& token : tokens) {
    std::cout << Escaped(token.label) << "\t" << UtcTime(token.created) << "\t" << OptionalTime(token.last_used)
              << "\n";
  }
}

void UserTokenRevoke(const Invocation& call) {
  OrExit(call.store.RevokeToken(call.operands[0], call.operands[1]));
  // Both operands are echoed as the operator typed them, so they are escaped like stored names.
  std::cout << "revoked token " << Escaped(call.operands[1]) << " of " << Escaped(call.operands[0]) << "\n";
}

void UserQuota(const Invocation& call) {
  const std::string& size = call.operands[1];
  std::optional<std::int64_t> bytes;
  // The literal "none" clears the user's quota (an empty optional); anything else must parse, so
  // "500M" stores 524288000.
  if (size != "none") bytes = OrExit(ParseBytes(size));
  OrExit(call.store.SetQuota(call.operands[0], bytes));
  std::cout << "quota of " << Escaped(call.operands[0]) << ": "
            << (bytes ? std::to_string(*bytes) + " bytes" : "none (serve's --default-quota applies)") << "\n";
}

void UserPins(const Invocation& call) {
  // The email is resolved to a uid first, since pins are listed by uid.
  const store::User user = OrExit(call.store.FindUser(call.operands[0]));
  std::vector<store::Pin> pins = OrExit(call.store.PinsOf(user.uid));
  std::cout << "NAME\tROOT\tPINNED\tHELD BY\n";
  // `adopted` marks a pin held by a site's history rather than by the user.
  for (const store::Pin& pin : pins) {
    std::cout << Escaped(pin.name) << "\t" << pin.root << "\t" << UtcTime(pin.time) << "\t"
              << (pin.adopted ? "site history" : "user") << "\n";
  }
}

void UserRemove(const Invocation& call) {
  const store::RemovedUser removed = OrExit(call.store.RemoveUser(call.operands[0]));
  std::cout << "removed " << Escaped(call.operands[0]) << " with " << removed.tokens << " tokens, " << removed.sites
            << " sites and " << removed.pins << " pins; gc frees their blocks\n";
}

void UserList(const Invocation& call) {
  std::vector<store::UserUsage> users = OrExit(call.store.ListUsers());
  std::cout << "EMAIL\tNAME\tUID\tUSED\tQUOTA\n";
  // USED is printed as stored, and QUOTA as "-" when the user has no quota of their own.
  for (const store::UserUsage& entry : users) {
    const store::User& user = entry.user;
    std::cout << Escaped(user.email) << "\t" << Escaped(user.name) << "\t" << Escaped(user.uid) << "\t" << entry.used
              << "\t" << (user.quota ? std::to_string(*user.quota) : "-") << "\n";
  }
}

}  // namespace velmora::service
