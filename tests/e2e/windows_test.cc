// What differs on Windows, through the binary as a user meets it: the home
// directory from HOME, USERPROFILE or HOMEDRIVE and HOMEPATH written with
// backslashes (so the program's paths mix both separators), answers typed
// with CR LF (also one at a time, through a pipe that stays open and at a
// console), the pin and the deploy of names that need UTF-16 on Windows, and
// the check that the program was not opened from the desktop shell. Run by
// the Linux build against the Linux binary too; under wine
// (scripts/windows-test) the paths are the Windows forms of the same
// directories.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmd/settings.h"
#include "codec/base64.h"
#include "ipfs/block_store.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"
#include "tests/support/fake_cloudflare.h"
#include "tests/support/fake_service.h"
#include "tests/support/pty_run.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "vm_windows0000000000000";

std::string Creds() {
  return codec::Base64Encode(std::string(R"({"uid":"u1","email":"ann@example.com","displayName":"Ann","accessToken":")") +
                             kToken + R"("})");
}

// The root CID that the importer gives `path` in this process.
std::string ExpectedRoot(const fs::path& path) {
  auto item = platform::InputFile::Open(path.string());
  if (!item.ok()) return "";
  ipfs::BlockStore store;
  ipfs::Importer importer(&store, 1);
  const std::string name = path.filename().string();
  auto wrapping = importer.Import(std::move(*item), name, path.parent_path().string());
  if (!wrapping.ok()) return "";
  return (*importer.StagingRoot())->Find(name)->cid.String();
}

// The root CID of the file at `path` pinned under `name`: its wrapping
// directory, which holds the name.
std::string WrappedFileRoot(const fs::path& path, const std::string& name) {
  auto item = platform::InputFile::Open(path.string());
  if (!item.ok()) return "";
  ipfs::BlockStore store;
  ipfs::Importer importer(&store, 1);
  auto wrapping = importer.Import(std::move(*item), name, path.parent_path().string());
  return wrapping.ok() ? wrapping->cid.String() : "";
}

class WindowsHome : public ::testing::Test {
 protected:
  WindowsHome() {
    service_.AddUser({.token = kToken, .uid = "u1", .email = "ann@example.com", .display_name = "Ann", .access_token = ""});
  }

  // The service addresses and `home_vars`, nothing else: no HOME unless given.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> home_vars) const {
    home_vars["VELMORA_API_URL"] = service_.url();
    home_vars["VELMORA_UPLOAD_URL"] = service_.url();
    home_vars["LANG"] = "C.UTF-8";
    return home_vars;
  }

  FakeService service_;
  TempDir home_;
  TempDir work_;
};

TEST_F(WindowsHome, EachHomeVariableHoldsTheLoginTypedWithCrLf) {
  const std::string home = TargetPath(home_.path());
  // HOMEDRIVE and HOMEPATH are joined with nothing between them.
  const std::string drive = UnderWine() ? home.substr(0, 2) : home_.path().parent_path().string();
  const std::string rest = UnderWine() ? home.substr(2) : "/" + home_.path().filename().string();
  const std::map<std::string, std::string> cases[] = {
      {{"HOME", home}},
      {{"USERPROFILE", home}},
      {{"HOMEDRIVE", drive}, {"HOMEPATH", rest}},
      // HOME wins over USERPROFILE, which would send the files elsewhere.
      {{"HOME", home}, {"USERPROFILE", TargetPath(work_.path())}},
  };
  for (const auto& vars : cases) {
    fs::remove_all(home_.path() / ".velmora");
    RunResult r = RunVelmora({.args = {"login"}, .input = std::string(kToken) + "\r\n", .cwd = work_.str(), .env = Env(vars)});
    const std::string where = vars.begin()->first;
    EXPECT_TRUE(r.out.ends_with("🔓 ann@example.com is logged in successfully!\n")) << where << ": " << r.out;
    EXPECT_EQ(r.err, "") << where;
    EXPECT_EQ(r.status, 0) << where;
    EXPECT_EQ(ReadText(home_.path() / ".velmora" / "creds.json"), Creds()) << where;
    EXPECT_FALSE(fs::exists(work_.path() / ".velmora")) << where;
    ASSERT_FALSE(service_.Requests().empty());
    EXPECT_EQ(service_.Requests().back().body, std::string(R"({"token":")") + kToken + R"("})") << where;
  }
}

TEST_F(WindowsHome, OnlyHomeDriveIsNoHome) {
  RunResult r = RunVelmora({.args = {"whoami"}, .input = "", .cwd = work_.str(), .env = Env({{"HOMEDRIVE", "Z:"}})});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: HOMEDRIVE, HOMEPATH, or USERPROFILE are blank\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(WindowsHome, PinsNamesThatNeedUtf16) {
  WriteText(home_.path() / ".velmora" / "creds.json", Creds());
  const fs::path dir = work_.path() / "sité 😀";
  WriteText(dir / "日本語.txt", "kanji\n");
  WriteText(dir / "😀 grin.txt", "emoji outside the basic plane\n");
  WriteText(dir / "Ünïcödé" / "straße.html", "<p>ß</p>\n");
  const std::string root = ExpectedRoot(dir);
  ASSERT_EQ(root.size(), 59u);

  RunResult r = RunVelmora({.args = {"pin", "sité 😀"}, .input = "", .cwd = work_.str(), .env = Env({{"HOME", TargetPath(home_.path())}})});
  EXPECT_EQ(r.out, "🚚 Packing data...\n🚚 Root CID generated " + root +
                       "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(service_.Requests("/init").size(), 1u);
  EXPECT_EQ(service_.Requests("/init")[0].body, std::string(R"({"name":"sité 😀","root":")") + root + R"("})");
}

// A path typed with a backslash: on Windows the backslash separates, so the
// item is named by its last element; elsewhere it is part of the one name.
TEST_F(WindowsHome, APathTypedWithABackslashIsNamedAsTheSystemSplitsIt) {
  WriteText(home_.path() / ".velmora" / "creds.json", Creds());
  const fs::path file = UnderWine() ? work_.path() / "sub" / "a.txt" : work_.path() / "sub\\a.txt";
  WriteText(file, "split or not\n");
  const std::string name = file.filename().string();
  const std::string root = WrappedFileRoot(file, name);
  ASSERT_EQ(root.size(), 59u);

  RunResult r = RunVelmora({.args = {"pin", "sub\\a.txt"}, .input = "", .cwd = work_.str(), .env = Env({{"HOME", TargetPath(home_.path())}})});
  EXPECT_EQ(r.out, "🚚 Packing data...\n🚚 Root CID generated " + root +
                       "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(service_.Requests("/init").size(), 1u);
  const std::string json_name = UnderWine() ? "a.txt" : "sub\\\\a.txt";  // JSON escapes the backslash
  EXPECT_EQ(service_.Requests("/init")[0].body, R"({"name":")" + json_name + R"(","root":")" + root + R"("})");
}

// A whole deploy from a home named with backslashes in USERPROFILE (so the
// credentials and the DNSLink file are found at mixed-separator paths) of a
// public directory whose names need UTF-16, through to the DNSLink record.
TEST_F(WindowsHome, DeploysNamesThatNeedUtf16FromABackslashHome) {
  FakeCloudflare cloudflare;
  cloudflare.AllowToken("cf-token-123");
  const std::string zone = cloudflare.AddZone("example.com");
  service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"});
  WriteText(home_.path() / ".velmora" / "creds.json", Creds());
  WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json",
            R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":"cf-token-123"}})");
  WriteText(work_.path() / "velmora.config.json", R"({"id":"s1","site":"blog","public":"püblic 😀","spa":false,"version":1})");
  const fs::path pub = work_.path() / "püblic 😀";
  WriteText(pub / "index.html", "<h1>blog</h1>\n");
  WriteText(pub / "日本語" / "ページ.html", "<p>kanji</p>\n");
  WriteText(pub / "😀.txt", "emoji outside the basic plane\n");
  const std::string root = ExpectedRoot(pub);
  ASSERT_EQ(root.size(), 59u);

  auto env = Env({{"USERPROFILE", TargetPath(home_.path())}});
  env["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  RunResult r = RunVelmora({.args = {"deploy"}, .input = "", .cwd = work_.str(), .env = env});
  EXPECT_EQ(r.out, "🌎 Deploying blog (s1)...\n🚚 Packing data...\n🚚 Root CID generated " + root +
                       "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n"
                       "🌎🔗 Updating DNSLink for blog.example.com...\n🌎🔗 DNSLink updated!\n"
                       "🌎 Site now live at https://blog." + cmd::settings::kSiteDomain + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(service_.Requests("/init").size(), 1u);
  EXPECT_EQ(service_.Requests("/init")[0].body, std::string(R"({"name":"püblic 😀","root":")") + root + R"("})");
  ASSERT_EQ(service_.Requests("/site/set").size(), 1u);
  EXPECT_EQ(service_.Requests("/site/set")[0].body,
            std::string(R"({"id":"s1","site":"blog","public":"püblic 😀","spa":false,"version":1,"cid":")") + root + R"("})");
  const std::vector<FakeDnsRecord> records = cloudflare.Records(zone);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].content, "dnslink=/ipfs/" + root);
}

// Answers typed one line at a time, Enter sent as CR LF, through a pipe that
// stays open: each must be taken when its line ends, not when the input
// does.
TEST_F(WindowsHome, InitAnsweredOneLineAtATimeThroughAPipeThatStaysOpen) {
  service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = ""});
  WriteText(home_.path() / ".velmora" / "creds.json", Creds());
  std::filesystem::create_directories(work_.path() / "public");
  const std::string wrote = "🌎 Wrote config! Now run \"velmora deploy\" to put your site live!\n";
  RunResult r = RunVelmora({.args = {"init"},
                            .input = "",
                            .cwd = work_.str(),
                            .env = Env({{"HOME", TargetPath(home_.path())}}),
                            .script = {{"🌎 Enter a number: ", "1\r\n"},
                                       {"(public) ", "\r\n"},
                                       {"(y/N) ", "y\r\n"},
                                       {wrote, ""}}});
  EXPECT_EQ(r.out, "🌎 Getting your sites...\n🌎 Choose a site to initialize in this directory\n\t[1] blog." +
                       std::string(cmd::settings::kSiteDomain) + "\n🌎 Enter a number: " +
                       "🌎 What do you want to set as your public directory: (public) " +
                       "🌎 Configure as a single page app (e.g. React, Vue.js, etc.): (y/N) " + wrote);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(work_.path() / "velmora.config.json"),
            "{\n  \"id\": \"s1\",\n  \"site\": \"blog\",\n  \"public\": \"public\",\n  \"spa\": true,\n  \"version\": 0\n}");
}

// Typed at a console: under wine the program gets one on the test's
// terminal and reads it through ReadConsoleW (elsewhere it reads the
// terminal). Each answer is taken at Enter, a letter outside ASCII reaches
// the service as UTF-8, and Enter (CR LF from a console) keeps init's
// default directory. Wine draws the console with cursor movements in place
// of blanks and does not show the program's emoji, so the steps wait for
// words without blanks and the screen is not compared.
TEST_F(WindowsHome, LoginAndInitTypedAtAConsole) {
  const std::string token = "vm_t\xc3\xb6k0000000000000000";  // "ö": two bytes in UTF-8, one UTF-16 unit
  service_.AddUser({.token = token, .uid = "u2", .email = "bo@example.com", .display_name = "Bo", .access_token = ""});
  service_.AddSite(token, {.id = "s1", .site = "blog", .cid = ""});
  auto typed = [&](const std::vector<std::string>& args, std::vector<ScriptStep> script) {
    return RunVelmoraOnPty({.run = {.args = args,
                                    .input = "",
                                    .cwd = work_.str(),
                                    .env = Env({{"HOME", TargetPath(home_.path())}}),
                                    .script = std::move(script)},
                            .stdin_on_pty = true,
                            .stdout_on_pty = true,
                            .stderr_on_pty = true});
  };
  PtyResult login = typed({"login"}, {{"Token:", token + "\r"}, {"successfully!", ""}});
  EXPECT_EQ(login.status, 0);
  // The console does not show the token as it is typed.
  EXPECT_EQ(login.terminal.find("vm_t"), std::string::npos) << login.terminal;
  ASSERT_EQ(service_.Requests().size(), 1u);
  EXPECT_EQ(service_.Requests()[0].body, R"({"token":")" + token + R"("})");

  PtyResult init = typed({"init"}, {{"number:", "1\r"}, {"(public)", "\r"}, {"(y/N)", "y\r"}, {"Wrote", ""}});
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(ReadText(work_.path() / "velmora.config.json"),
            "{\n  \"id\": \"s1\",\n  \"site\": \"blog\",\n  \"public\": \"public\",\n  \"spa\": true,\n  \"version\": 0\n}");
}

// Opened from the desktop shell (its parent is named explorer.exe, here a
// copy of the launcher), the program says where to run it, waits 5 seconds
// and ends with status 1 before it reads a word or touches a file.
TEST_F(WindowsHome, OpenedFromTheDesktopShellEndsAfterItsMessage) {
  if (!UnderWine()) GTEST_SKIP() << "the desktop shell exists only on Windows";
  const fs::path explorer = work_.path() / "shell" / "explorer.exe";
  fs::create_directories(explorer.parent_path());
  fs::copy_file(WrapperLauncher(), explorer);

  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunVelmoraThrough(explorer.string(), {.args = {"login"},
                                                      .input = std::string(kToken) + "\r\n",
                                                      .cwd = work_.str(),
                                                      .env = Env({{"HOME", TargetPath(home_.path())}})});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(took, std::chrono::milliseconds(4900)) << "ended without the 5-second wait";
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(fs::exists(home_.path() / ".velmora"));

  // Any other parent name, even one that merely ends the same way, is a console.
  const fs::path other = work_.path() / "shell" / "myexplorer.exe";
  fs::copy_file(WrapperLauncher(), other);
  RunResult console = RunVelmoraThrough(other.string(), {.args = {"whoami"},
                                                         .input = "",
                                                         .cwd = work_.str(),
                                                         .env = Env({{"HOME", TargetPath(home_.path())}})});
  EXPECT_EQ(console.out, "🙈 No one is currently logged in\n");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(console.status, 0);
}

}  // namespace
}  // namespace velmora::testing
