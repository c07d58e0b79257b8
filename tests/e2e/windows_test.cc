// What differs on Windows, through the binary as a user meets it: the home
// directory from HOME, USERPROFILE or HOMEDRIVE and HOMEPATH written with
// backslashes (so the program's paths mix both separators), an answer typed
// with CR LF, and the pin of names that need UTF-16 on Windows. Run by the
// Linux build against the Linux binary too; under wine (scripts/windows-test)
// the paths are the Windows forms of the same directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "codec/base64.h"
#include "ipfs/block_store.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"
#include "tests/support/fake_service.h"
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

}  // namespace
}  // namespace velmora::testing
