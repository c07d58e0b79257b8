// `init` as the user meets it: the site list, the three questions read from
// one pipe, the project file, and every way the dialogue stops.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cmd/settings.h"
#include "codec/json_record.h"
#include "tests/e2e/sites_fixture.h"

namespace velmora::testing {
namespace {

// Taken from the program's own settings, so the listing expectations follow whatever domain the
// build uses.
const std::string kDomain = cmd::settings::kSiteDomain;
const std::string kIntro = "🌎 Getting your sites...\n";
const std::string kNumberPrompt = "🌎 Enter a number: ";
const std::string kPublicPrompt = "🌎 What do you want to set as your public directory: (public) ";
const std::string kSpaPrompt = "🌎 Configure as a single page app (e.g. React, Vue.js, etc.): (y/N) ";
const std::string kWrote = "🌎 Wrote config! Now run \"velmora deploy\" to put your site live!\n";
const std::string kRetrieveError = "❌ There was an error retrieving your sites\n";
const std::string kRefused = "❌ An error occurred getting your sites\n";
const std::string kNoSites = std::string("🌎 You haven't created any sites! Go to ") + cmd::settings::kConsoleUrl +
                             "/sites to create one!\n";

// The exact bytes init writes: two-space indent, keys in the order id, site, public, spa, version,
// version always 0 and no final newline. The tests compare files byte for byte, so any change in
// key order or spacing fails them. For example, ("s1", "blog", "dist", true) gives {"id": "s1",
// ..., "public": "dist", "spa": true, "version": 0}.
std::string ProjectText(const std::string& id, const std::string& site, const std::string& public_dir,
                        bool spa) {
  return "{\n  \"id\": \"" + id + "\",\n  \"site\": \"" + site + "\",\n  \"public\": \"" + public_dir +
         "\",\n  \"spa\": " + (spa ? "true" : "false") + ",\n  \"version\": 0\n}";
}

// init's note on a public directory that is not there yet.
std::string NotThereYet(const std::string& dir) {
  return "velmora: the public directory \"" + dir + "\" does not exist yet; put your site's files there before velmora "
         "deploy\n";
}

// POSIX umask can only be read by setting it, so it is set to 0 and then put straight back.
// Without the second call, later files in the test would be created with no bits masked.
unsigned Umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Gives the user the three sites of these tests, blog, shop and wiki (the
// fake's ids s1, s2 and s3), and returns their ids.
std::vector<std::string> AddThreeSites(Backend& backend, const FakeUser& user) {
  // The sites are added in this order and the ids come back in the same order. InitOnBoth indexes
  // them, because velmora-service hands out its own ids. InitTest's tests write "s1" and "s2"
  // literally and get those ids back.
  return {backend.AddSite(user, {.id = "s1", .site = "blog", .cid = ""}),
          backend.AddSite(user, {.id = "s2", .site = "shop", .cid = "bafyold"}),
          backend.AddSite(user, {.id = "s3", .site = "wiki", .cid = ""})};
}

// The lines up to the first prompt for the three sites (named so that the
// fake, which lists them as added, and velmora-service, which lists them by
// name, show them in the same order).
std::string Listing() {
  // Numbers start at 1 and each entry is a tab, then [n], then the site name joined to the domain.
  return kIntro + "🌎 Choose a site to initialize in this directory\n" + "\t[1] blog." + kDomain + "\n" +
         "\t[2] shop." + kDomain + "\n" + "\t[3] wiki." + kDomain + "\n";
}

class InitTest : public SitesTest {
 protected:
  // The returned ids are dropped; these tests name the sites by the fake's ids.
  InitTest() { AddThreeSites(*backend_, user_); }
};

class InitOnBoth : public OnBothTest {
 protected:
  // Kept so that a one-based site number n maps to ids_[n - 1].
  InitOnBoth() : ids_(AddThreeSites(*backend_, user_)) {}

  std::vector<std::string> ids_;
};
VELMORA_ON_EVERY_BACKEND(InitOnBoth);

TEST_P(InitOnBoth, ThirdOfThreeSitesWritesTheProjectFile) {
  LogIn();
  // One pipe answers all three questions: 3 picks wiki, the empty line takes the default public
  // directory and n declines the single page app.
  RunResult r = Velmora({"init"}, "3\n\nn\n");

  EXPECT_EQ(r.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt + kWrote);
  // No public folder exists in the working directory, so the note appears on standard error even
  // though the exit is 0.
  EXPECT_EQ(r.err, NotThereYet("public"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(ProjectFile()), ProjectText(ids_[2], "wiki", "public", false));
  // Checked only where mode bits are written. The file gets 0777 less the umask; with a umask of
  // 022 that is 0755.
  if (WritesModeBits()) { EXPECT_EQ(ModeBits(ProjectFile()), 0777u & ~Umask()); }

  // Only the fake logs requests. Exactly one is expected: the site list, with the bearer token and
  // the client id. Writing the project file sends nothing.
  if (FakeService* fake = backend_->fake()) {
    std::vector<LoggedRequest> requests = fake->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/site/get");
    EXPECT_EQ(requests[0].Header("Authorization"), std::optional<std::string>("Bearer " + user_.token));
    EXPECT_EQ(requests[0].Header("X-Client"), std::optional<std::string>(cmd::settings::kClientId));
  }
}

TEST_F(InitTest, ExistingProjectFileIsReplacedWithoutAQuestion) {
  LogIn();
  // 500 bytes is longer than the record that replaces them, so the equality check below shows the
  // file is truncated, not overwritten in place. The 0600 mode must survive the rewrite instead of
  // being recomputed from the umask.
  WriteText(ProjectFile(), std::string(500, 'x'));
  ::chmod(ProjectFile().c_str(), 0600);

  // The extra words after init are ignored; the answers pick blog, name dist and accept the single
  // page app.
  RunResult r = Velmora({"init", "extra", "words"}, "1\ndist\ny\n");

  EXPECT_EQ(r.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt + kWrote);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(ProjectFile()), ProjectText("s1", "blog", "dist", true));
  if (WritesModeBits()) { EXPECT_EQ(ModeBits(ProjectFile()), 0600u); }
}

TEST_F(InitTest, ProjectFileThatCannotBeWrittenTakesTheErrorExit) {
  LogIn();
  // A directory where the project file belongs makes the write fail only after all three questions
  // are answered; the directory is left untouched.
  std::filesystem::create_directory(ProjectFile());
  RunResult r = Velmora({"init"}, "1\n\n\n");
  EXPECT_EQ(r.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_NE(r.err.find("velmora.config.json"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(ProjectFile()));
}

TEST_P(InitOnBoth, NumberReplies) {
  LogIn();
  struct Case {
    std::string reply;
    int site;  // 0 when the reply is refused, else the site's number
  };
  // A sign, surrounding blanks and CR LF are accepted. 0 and 4 fall outside the three sites. The
  // twenty-digit reply is above 2^64 (about 1.8e19), so it must be refused rather than wrapped to
  // a valid number.
  const std::vector<Case> cases = {
      {"1\n", 1},   {"+2\n", 2},   {" 2 \n", 2},  {"\t3\r\n", 3}, {"0\n", 0},   {"4\n", 0},
      {"-1\n", 0},  {"two\n", 0},  {"\n", 0},     {"2.0\n", 0},   {"1 2\n", 0}, {"99999999999999999999\n", 0},
  };
  const std::vector<std::string> names = {"blog", "shop", "wiki"};
  for (const Case& c : cases) {
    SCOPED_TRACE("reply " + c.reply);
    // Removed each round so that a refused reply cannot pass the existence check below on a file
    // left from an earlier case. Removing a missing file returns false and does not throw.
    std::filesystem::remove(ProjectFile());
    // The two extra line feeds take the defaults for the public directory and the single page
    // question.
    RunResult r = Velmora({"init"}, c.reply + "\n\n");
    EXPECT_EQ(r.status, c.site == 0 ? 1 : 0);
    EXPECT_EQ(r.err, c.site == 0 ? "" : NotThereYet("public"));
    if (c.site == 0) {
      // A refused number ends the dialogue right after its prompt, with nothing on standard error.
      EXPECT_EQ(r.out, Listing() + kNumberPrompt + "❌ Invalid option\n");
      EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
    } else {
      EXPECT_EQ(r.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt + kWrote);
      EXPECT_EQ(ReadText(ProjectFile()), ProjectText(ids_[c.site - 1], names[c.site - 1], "public", false));
    }
  }
}

TEST_F(InitTest, PublicDirectoryAnswers) {
  LogIn();
  // Enter alone, as LF or as the CR LF of Windows, and blanks take the
  // default: the working directory itself must be asked for with ".".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\n", "public"},      {"\r\n", "public"},        {"   \n", "public"},     {" \t \r\n", "public"},
      {" dist \n", "dist"},   {"dist\r\n", "dist"},      {"site/www\n", "site/www"}, {"My Site\n", "My Site"},
      {".\n", "."},          {" . \r\n", "."},
  };
  // No removal between rounds: init replaces an existing project file without asking.
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE("answer " + answer);
    RunResult r = Velmora({"init"}, "2\n" + answer + "n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt + kWrote);
    // "." names the working directory, which exists, so no note is printed.
    EXPECT_EQ(r.err, expected == "." ? "" : NotThereYet(expected));
    EXPECT_EQ(ReadText(ProjectFile()), ProjectText("s2", "shop", expected, false));
  }
}

// A public directory that is there already gets no note; the note names one
// that is not, so that the first deploy does not find out.
TEST_F(InitTest, APublicDirectoryThatDoesNotExistYetIsNoted) {
  LogIn();
  RunResult missing = Velmora({"init"}, "1\n\nn\n");
  EXPECT_EQ(missing.out, Listing() + kNumberPrompt + kPublicPrompt + kSpaPrompt + kWrote);
  EXPECT_EQ(missing.err, NotThereYet("public"));
  EXPECT_EQ(missing.status, 0);
  std::filesystem::create_directories(work_.path() / "public");
  RunResult present = Velmora({"init"}, "1\n\nn\n");
  EXPECT_EQ(present.err, "");
  EXPECT_EQ(present.status, 0);
}

// Yes means yes: y and yes in any letter case, blanks around them or not.
TEST_F(InitTest, SinglePageAnswers) {
  LogIn();
  // Trailing CRs count as blanks, so "y\r\r\n" is yes. A near miss such as "yeah" or "ye s" is no.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"y\n", true},       {"y\r\n", true},  {"Y\n", true},      {"yes\n", true},     {"YES\n", true},
      {" Yes \r\n", true}, {" y\n", true},   {"y \n", true},     {"y\r\r\n", true},   {"\n", false},
      {"\r\n", false},     {"n\n", false},   {"yeah\n", false},  {"ye s\n", false},   {"no\n", false},
      {"1\n", false},       {"true\n", false},
  };
  for (const auto& [answer, spa] : cases) {
    SCOPED_TRACE("answer " + answer);
    RunResult r = Velmora({"init"}, "1\n\n" + answer);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadText(ProjectFile()), ProjectText("s1", "blog", "public", spa));
  }
}

TEST_F(InitTest, InputEndingBeforeALineFeedTakesTheErrorExit) {
  LogIn();
  // Each input stops at a different question, and a last line without a line feed is not taken as
  // an answer: "2" alone still ends at the number prompt. The printed prompts show how far the
  // dialogue got.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", kNumberPrompt},
      {"2", kNumberPrompt},
      {"2\n", kNumberPrompt + kPublicPrompt},
      {"2\npublic", kNumberPrompt + kPublicPrompt},
      {"2\n\n", kNumberPrompt + kPublicPrompt + kSpaPrompt},
      {"2\n\ny", kNumberPrompt + kPublicPrompt + kSpaPrompt},
  };
  for (const auto& [input, prompts] : cases) {
    SCOPED_TRACE("input " + input);
    RunResult r = Velmora({"init"}, input);
    EXPECT_EQ(r.out, Listing() + prompts);
    EXPECT_EQ(r.err, "Error: EOF\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
  }
}

TEST_F(InitTest, NotLoggedInAsksNothing) {
  RunResult r = Velmora({"init"}, "1\n\n\n");
  EXPECT_EQ(r.out, "❌ No one is currently logged in\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // When no one is logged in, the site list is never requested.
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
}

TEST_F(InitTest, NoSitesPointsToTheConsole) {
  LogIn();
  // Null, an empty array and null with surrounding whitespace all mean the user has no sites.
  for (const std::string body : {"null", "[]", " null \n"}) {
    SCOPED_TRACE("body " + body);
    service_.SetFault("/site/get", {.status = 200, .body = body});
    RunResult r = Velmora({"init"}, "1\n\n\n");
    EXPECT_EQ(r.out, kIntro + kNoSites);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
  }
}

TEST_P(InitOnBoth, UserWithoutSitesIsPointedToTheConsole) {
  user_ = backend_->AddUser(
      {.token = "vm_nosites", .uid = "u3", .email = "cy@example.com", .display_name = "Cy", .access_token = ""});
  LogIn();
  RunResult r = Velmora({"init"}, "1\n\n\n");
  EXPECT_EQ(r.out, kIntro + kNoSites);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
}

TEST_F(InitTest, SiteListRefusedByStatus) {
  LogIn();
  // The expected four requests show that a 500 is retried before the client gives up. The status
  // is printed once, followed by both error lines.
  service_.SetFault("/site/get", {.status = 500, .body = "[]", .headers = {{"Retry-After", "0"}}});
  RunResult r = Velmora({"init"}, "1\n\n\n");
  EXPECT_EQ(r.out, kIntro + "500\n" + kRefused + kRetrieveError);
  EXPECT_EQ(service_.Requests("/site/get").size(), 4u);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
}

TEST_P(InitOnBoth, SiteListRefusedForAnUnknownToken) {
  LogIn("vm_unknown");
  RunResult r = Velmora({"init"}, "1\n\n\n");
  // The 401 goes on standard output like any refused status; standard error adds the hint to log
  // in again.
  EXPECT_EQ(r.out, kIntro + "401\n" + kRefused + kRetrieveError);
  EXPECT_EQ(r.err, "velmora: GET /site/get answered 401 (unauthorized): log in again with velmora login\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
}

// The three string fields of a listed site, used to decode bodies with the program's own codec.
struct SiteRecord {
  std::string id, site, cid;
};

TEST_F(InitTest, SiteListThatIsNotAnArrayOfSites) {
  LogIn();
  // Bodies cover not JSON, an object, a non-record element, an id of the wrong type, empty and
  // truncated. Each is first decoded here so the expected message comes from the codec instead of
  // being hard-coded; the assertion makes sure each body really fails.
  for (const std::string body : {"not json", "{}", "[1]", R"([{"id":7}])", "", "[{\"id\":\"s1\""}) {
    SCOPED_TRACE("body " + body);
    std::vector<SiteRecord> records;
    base::Status decoded = codec::ReadJsonRecords(body, &records, [](SiteRecord& s) {
      return codec::JsonFields{{"id", &s.id}, {"site", &s.site}, {"cid", &s.cid}};
    });
    ASSERT_FALSE(decoded.ok());

    service_.SetFault("/site/get", {.status = 200, .body = body});
    RunResult r = Velmora({"init"}, "1\n\n\n");
    EXPECT_EQ(r.out, kIntro + decoded.error().message() + "\n" + kRetrieveError);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(InitTest, SiteListFailingInTransport) {
  LogIn();
  // The connection is dropped mid-request. The transport error's wording depends on the platform,
  // so only its framing is checked.
  service_.SetFault("/site/get", {.status = 200, .body = "[]", .close_connection = true});
  RunResult r = Velmora({"init"}, "1\n\n\n");
  ASSERT_TRUE(r.out.starts_with(kIntro)) << r.out;
  ASSERT_TRUE(r.out.ends_with(kRetrieveError)) << r.out;
  // The text between the intro line and the final error line.
  std::string middle = r.out.substr(kIntro.size(), r.out.size() - kIntro.size() - kRetrieveError.size());
  EXPECT_NE(middle.find("/site/get"), std::string::npos) << middle;
  // The first line feed must be the last character, so the middle is exactly one line. An empty
  // middle would pass here, because size() - 1 wraps to npos, but it fails the check above.
  EXPECT_EQ(middle.find('\n'), middle.size() - 1) << "one line: " << middle;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace velmora::testing
