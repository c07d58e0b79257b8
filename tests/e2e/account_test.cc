// login, logout and whoami as a user meets them: the built binary in a
// temporary home, its answers piped in, the service faked on 127.0.0.1 (and
// velmora-service itself for what a real service answers too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmd/settings.h"
#include "codec/base64.h"
#include "codec/json_record.h"
#include "tests/e2e/login_lines.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_proxy.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Printed on standard output after every failed check of a token, whatever the cause: a 401, a
// faulty status or an unreadable answer.
const std::string kInvalid = "❌ Token is invalid. Please try again.\n";

// The credentials file as login writes it for this record.
std::string CredsText(const std::string& uid, const std::string& email, const std::string& name,
                      const std::string& token) {
  // The field order and spelling must match what login writes byte for byte, since tests compare
  // whole file texts; the JSON is base64-encoded as a whole.
  return codec::Base64Encode(R"({"uid":")" + uid + R"(","email":")" + email + R"(","displayName":")" + name +
                             R"(","accessToken":")" + token + R"("})");
}

// The error the record reader gives for `body`, as the program prints it.
std::string ReaderError(const std::string& body) {
  // Runs the same record reader with the same four fields on `body`, so the expected message
  // follows the reader instead of being copied here; an empty result means the body reads without
  // error.
  std::string a, b, c, d;
  base::Status st = codec::ReadJsonRecord(body, {{"uid", &a}, {"email", &b}, {"displayName", &c}, {"accessToken", &d}});
  return st.ok() ? "" : st.error().message();
}

class Account : public ::testing::Test {
 protected:
  // vm_good answers with itself because its last field is empty, while vm_typed answers with a
  // different token, vm_issued, which AnswersTokenIsStoredNotTheTypedOne expects to be stored.
  Account() {
    service.AddUser({"vm_good", "u1", "ann@example.com", "Ann Lee", ""});
    service.AddUser({"vm_typed", "u2", "bob@example.com", "Bob", "vm_issued"});
  }
  // Each run gets `input` on standard input, `work` as its working directory and an environment
  // built from `home` and this fixture's fake service.
  RunResult Velmora(std::vector<std::string> args, std::string input = "") {
    return RunVelmora({std::move(args), std::move(input), work.str(), ServiceEnv(home.str(), service)});
  }
  fs::path CredsPath() const { return home.path() / ".velmora" / "creds.json"; }

  FakeService service;
  TempDir home;
  TempDir work;
};

// On the fake service and on velmora-service: the user is the backend's.
class AccountOnBoth : public OnBothTest {
 protected:
  fs::path CredsPath() const { return home_.path() / ".velmora" / "creds.json"; }
  std::string LoggedIn() const { return "🔐 Checking token...\n🔓 " + user_.email + " is logged in successfully!\n"; }
  // The exact body login must send for the backend's token; the fake's checks compare it byte for
  // byte and its size against Content-Length.
  std::string TokenBody() const { return R"({"token":")" + user_.token + R"("})"; }
};
// Each AccountOnBoth case runs on the fake and on velmora-service over each of its stores.
VELMORA_ON_EVERY_BACKEND(AccountOnBoth);

TEST_P(AccountOnBoth, LoginAsAUserTypesIt) {
  RunResult r = Velmora({"login"}, user_.token + "\n");
  EXPECT_EQ(r.out, LoginPrompt() + LoggedIn());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(CredsPath()), CredsText(user_.uid, "ann@example.com", "Ann", user_.token));
  // Mode bits are checked only where WritesModeBits() is true; 0600 leaves the file readable and
  // writable by its owner alone.
  if (WritesModeBits()) { EXPECT_EQ(ModeBits(CredsPath()), 0600u); }

  // Request details can be read only on the fake; on velmora-service fake() is null and this block
  // is skipped.
  if (FakeService* fake = backend_->fake()) {
    auto requests = fake->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/token/verify");
    EXPECT_EQ(requests[0].body, TokenBody());
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("User-Agent"), std::string("Velmora CLI (") + cmd::settings::kClientId + ")");
    // Content-Length must equal the body's size, and neither Authorization nor X-Client may be
    // sent: the token travels only in the body.
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(TokenBody().size()));
    EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].Header("X-Client"), std::nullopt);
  }

  RunResult who = Velmora({"whoami"});
  EXPECT_EQ(who.out, "🐵 Ann <ann@example.com> is currently logged in\n");
  EXPECT_EQ(who.err, "");
  EXPECT_EQ(who.status, 0);
  if (FakeService* fake = backend_->fake()) { EXPECT_EQ(fake->Requests().size(), 1u); }  // whoami asks nobody
}

TEST_P(AccountOnBoth, TokenIsTrimmed) {
  const std::string& token = user_.token;
  // Leading and trailing spaces, tabs and a carriage return are stripped and lines after the first
  // ignored, so each input must send the same body as the bare token.
  for (const std::string& input :
       {"  " + token + " \t\n", token + "\r\n", "\t " + token + "\r\n", token + "\nextra line\n"}) {
    SCOPED_TRACE(input);
    RunResult r = Velmora({"login"}, input);
    EXPECT_EQ(r.out, LoginPrompt() + LoggedIn());
    EXPECT_EQ(r.status, 0);
    if (FakeService* fake = backend_->fake()) { EXPECT_EQ(fake->Requests().back().body, TokenBody()); }
  }
}

TEST_P(AccountOnBoth, UnknownOrEmptyTokenLeavesTheLoginAlone) {
  const std::string before = CredsText("u0", "old@example.com", "Old", "vm_old");
  // Even the empty token is sent as it is, so the refusal comes from the service's 401 answer and
  // not from a check before the request.
  for (const std::string token : {"", "vm_nobody", "vm_0000000000000000000000"}) {
    SCOPED_TRACE("token '" + token + "'");
    WriteText(CredsPath(), before);
    RunResult r = Velmora({"login"}, token + "\n");
    EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n" + kInvalid);
    EXPECT_EQ(r.err, "velmora: POST /token/verify answered 401 (invalid token)\n");
    EXPECT_EQ(r.status, 1);
    if (FakeService* fake = backend_->fake()) {
      EXPECT_EQ(fake->Requests().back().body, R"({"token":")" + token + R"("})");
    }
    // A refused login must leave an earlier credentials file exactly as it was.
    EXPECT_EQ(ReadText(CredsPath()), before);
  }
}

// What only the fake can do: answer with a fault. A busy service is asked
// again first (here without a wait, as its Retry-After asks).
TEST_F(Account, FaultyAnswerLeavesTheLoginAlone) {
  struct Case {
    int status;
    std::string body;
    std::string err;
  };
  // A 500 is asked again: attempts 2 to 4 are each announced, with 0 s as the Retry-After header
  // asks, before the final error; the 201 fails at once with no retry and no body text in its
  // message.
  const std::string again = "velmora: POST /token/verify failed (answered 500); trying again in 0 s (attempt ";
  const Case cases[] = {
      {500, R"({"error":"boom"})",
       again + "2 of 4)\n" + again + "3 of 4)\n" + again + "4 of 4)\nvelmora: POST /token/verify answered 500 (boom)\n"},
      {201, R"({"uid":"x","email":"x","displayName":"x","accessToken":"x"})",
       "velmora: POST /token/verify answered 201\n"},
  };
  const std::string before = CredsText("u0", "old@example.com", "Old", "vm_old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WriteText(CredsPath(), before);
    Fault fault;
    fault.status = c.status;
    fault.body = c.body;
    fault.headers = {{"Retry-After", "0"}};
    service.SetFault("/token/verify", fault);
    RunResult r = Velmora({"login"}, "vm_good\n");
    EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n" + kInvalid);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // However many attempts were made, the last request still carries the typed token.
    EXPECT_EQ(service.Requests().back().body, R"({"token":"vm_good"})");
    EXPECT_EQ(ReadText(CredsPath()), before);
  }
}

TEST_F(Account, UnreadableAnswerIsReportedAndNotStored) {
  // Three bodies the record reader refuses: text that is not JSON, a number where the email string
  // goes, and an array instead of an object.
  for (const std::string body : {"not json", R"({"uid":"u9","email":42,"accessToken":"vm_x"})", "[]"}) {
    service.SetFault("/token/verify", {.status = 200, .body = body});
    RunResult r = Velmora({"login"}, "vm_good\n");
    // Guards the expectation below, which would otherwise compare against a message with no reader
    // error in it.
    ASSERT_NE(ReaderError(body), "") << body;
    // The reader's error is printed on standard output between the fixed prefix and kInvalid, with
    // no line break of its own.
    EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\nCould not unmarshal responseBytes in refresh. " +
                         ReaderError(body) + kInvalid)
        << body;
    EXPECT_EQ(r.status, 1);
    // No file existed before, so none may exist after: an unreadable answer stores nothing.
    EXPECT_FALSE(fs::exists(CredsPath())) << body;
  }
}

TEST_F(Account, AnswersTokenIsStoredNotTheTypedOne) {
  RunResult r = Velmora({"login"}, "vm_typed\n");
  EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n🔓 bob@example.com is logged in successfully!\n");
  EXPECT_EQ(ReadText(CredsPath()), CredsText("u2", "bob@example.com", "Bob", "vm_issued"));
}

TEST_F(Account, InputEndingBeforeALineBreakTakesTheErrorExit) {
  // Both inputs end before a line break is read, so login stops with the EOF error before the
  // service is asked.
  for (const char* input : {"", "vm_good"}) {
    RunResult r = Velmora({"login"}, input);
    EXPECT_EQ(r.out, LoginPrompt()) << input;
    EXPECT_EQ(r.err, "Error: EOF\n") << input;
    EXPECT_EQ(r.status, 1);
  }
  // Checked once after both runs: neither of them sent a request.
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_FALSE(fs::exists(CredsPath()));
}

TEST_F(Account, UnreachableServiceTakesTheErrorExit) {
  auto env = UserEnv(home.str());
  // Nothing is expected to listen on port 1 of the loopback address, so the request gets no answer
  // at all; UserEnv is used because no fake takes part.
  env["VELMORA_API_URL"] = "http://127.0.0.1:1";
  RunResult r = RunVelmora({{"login"}, "vm_secret_token\n", work.str(), env});
  EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n");
  const std::string failed = "Post \"http://127.0.0.1:1/token/verify\": ";
  ExpectNoAnswerRetries(r.err, "POST /token/verify", failed, "Error: " + failed);
  // The typed token must appear in none of the retry lines or the final error.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("vm_secret_token")));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(CredsPath()));
}

TEST_F(Account, AnswerCutShortTakesTheErrorExit) {
  // The fake closes the connection instead of answering, which the program reports like a service
  // that cannot be reached.
  service.SetFault("/token/verify", {.close_connection = true});
  RunResult r = Velmora({"login"}, "vm_good\n");
  EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n");
  const std::string failed = "Post \"" + service.url() + "/token/verify\": ";
  ExpectNoAnswerRetries(r.err, "POST /token/verify", failed, "Error: " + failed);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(CredsPath()));
}

TEST_F(Account, LogoutTwice) {
  WriteText(CredsPath(), CredsText("u1", "ann@example.com", "Ann Lee", "vm_good"));
  RunResult first = Velmora({"logout"});
  EXPECT_EQ(first.out, "🔒 You have successfully been logged out of Velmora CLI.\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_FALSE(fs::exists(CredsPath()));
  RunResult second = Velmora({"logout"});
  EXPECT_EQ(second.out, "🔒 You are already logged out.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 0);
  // Logout removes only the file; the .velmora directory stays even when nothing was there to
  // remove.
  EXPECT_TRUE(fs::is_directory(home.path() / ".velmora"));
}

TEST_F(Account, LogoutRemovesADirectoryInThePlaceOfTheFile) {
  // A directory with content in place of creds.json is removed as a whole, and logout still
  // reports success.
  WriteText(CredsPath() / "inner" / "file", "x");
  RunResult r = Velmora({"logout"});
  EXPECT_EQ(r.out, "🔒 You have successfully been logged out of Velmora CLI.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(CredsPath()));
}

TEST_F(Account, WhoamiLoggedOut) {
  RunResult r = Velmora({"whoami"});
  EXPECT_EQ(r.out, "🙈 No one is currently logged in\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_directory(home.path() / ".velmora"));
  // Even whoami while logged out creates the .velmora directory, left empty.
  EXPECT_TRUE(fs::is_empty(home.path() / ".velmora"));
}

TEST_F(Account, WhoamiWithAFileThatIsNotBase64) {
  // The asterisk is not a base64 character, so decoding stops at byte 8 and whoami prints nothing
  // on standard output.
  WriteText(CredsPath(), "eyJ1aWQi*");
  RunResult r = Velmora({"whoami"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: illegal base64 data at input byte 8\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Account, WhoamiWithAFileThatIsNotJson) {
  WriteText(CredsPath(), codec::Base64Encode("not json"));
  RunResult r = Velmora({"whoami"});
  // Unlike login, whoami reports an unreadable record on standard output and goes on with empty
  // fields, so the name and email print blank and the exit status is 0.
  EXPECT_EQ(r.out, "Could not unmarshal reponseBytes. " + ReaderError("not json") +
                       "🐵  <> is currently logged in\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Account, LoginGoesThroughTheProxyFromTheEnvironment) {
  FakeProxy proxy;
  // The .invalid domain never resolves, so this login can succeed only through the proxy, which
  // routes that host to the fake.
  proxy.Route("velmora-api.invalid", "127.0.0.1", service.port());
  auto env = UserEnv(home.str());
  env["VELMORA_API_URL"] = "http://velmora-api.invalid";
  env["http_proxy"] = proxy.url();
  RunResult r = RunVelmora({{"login"}, "vm_good\n", work.str(), env});
  EXPECT_EQ(r.out, LoginPrompt() + "🔐 Checking token...\n🔓 ann@example.com is logged in successfully!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The proxy sees the request in absolute URL form, the form a client uses when it talks to an
  // HTTP proxy.
  EXPECT_EQ(proxy.Seen(), std::vector<std::string>{"POST http://velmora-api.invalid/token/verify"});
  EXPECT_EQ(service.Requests("/token/verify").size(), 1u);

  // NO_PROXY sends the same request straight to the made-up host, which
  // nothing resolves.
  env["NO_PROXY"] = "velmora-api.invalid";
  RunResult direct = RunVelmora({{"login"}, "vm_good\n", work.str(), env});
  EXPECT_EQ(direct.status, 1);
  const std::string failed = "Post \"http://velmora-api.invalid/token/verify\": ";
  ExpectNoAnswerRetries(direct.err, "POST /token/verify", failed, "Error: " + failed);
  // Still one entry: the second run never reached the proxy.
  EXPECT_EQ(proxy.Seen().size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
