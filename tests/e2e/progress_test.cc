// The progress line of `pin` as a user at a terminal meets it: drawn on a
// terminal while packing and uploading, erased around every line of the
// program's own and gone at the end, never in a pipe, and off with
// VELMORA_NO_PROGRESS or TERM=dumb; standard output is the same whatever
// standard error is. The input is a named pipe fed in two halves with a
// pause between, and the upload is held by the fake service, so that both
// stages last longer than the line's redraw interval.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sites_fixture.h"
#include "tests/support/pty_run.h"

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kInputSize = 3 * 1024 * 1024;  // three chunks, one part
constexpr milliseconds kPause(400);                  // between the two halves; holding the upload

const std::string kUploaded = "🚚 Uploaded to Velmora!\n";
const std::string kUploadFailed = "❌ An error occurred uploading the data\n";

std::string PinOutput(const std::string& cid, const std::string& tail) {
  return "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n🚚 Uploading data...\n" + tail;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The offsets in `terminal` of the program's own lines that do not start
// on a clean line: after a line break, an erase, or at the very start.
std::vector<std::size_t> DirtyLineStarts(const std::string& terminal) {
  std::vector<std::size_t> dirty;
  for (const std::string mark : {"🚚", "❌", "velmora: "}) {
    for (std::size_t at = terminal.find(mark); at != std::string::npos; at = terminal.find(mark, at + 1)) {
      const bool clean = at == 0 || terminal[at - 1] == '\n' ||
                         (at >= 4 && terminal.compare(at - 4, 4, "\r\x1b[K") == 0);
      if (!clean) dirty.push_back(at);
    }
  }
  return dirty;
}

class ProgressTest : public SitesTest {
 protected:
  ProgressTest() {
    LogIn();
    env_["TERM"] = "xterm";
    fifo_ = (work_.path() / "stream.bin").string();
    if (::mkfifo(fifo_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
    service_.SetUploadFault(1, Held());
  }

  // The first upload is answered after kPause, normally.
  static Fault Held() {
    Fault fault;
    fault.delay = kPause;
    return fault;
  }

  // Runs `run` while another thread feeds the named pipe: half the input,
  // a pause, the rest. The feeder gives up if nobody opens the pipe.
  template <typename Runner>
  auto WithFeeder(Runner runner) {
    std::thread feeder([this] { Feed(); });
    auto result = runner();
    feeder.join();
    return result;
  }

  RunResult PinPiped() {
    return WithFeeder([&] { return Velmora({"pin", "stream.bin"}); });
  }

  PtyResult PinOnPty(bool stdout_on_pty, bool stderr_on_pty = true) {
    return WithFeeder([&] {
      return RunVelmoraOnPty({.run = {.args = {"pin", "stream.bin"}, .input = "", .cwd = work_.str(), .env = env_},
                              .stdout_on_pty = stdout_on_pty,
                              .stderr_on_pty = stderr_on_pty,
                              .columns = 100});
    });
  }

 private:
  void Feed() {
    int fd = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || std::chrono::steady_clock::now() > give_up) return;
      std::this_thread::sleep_for(milliseconds(5));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string bytes(kInputSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteAll(fd, bytes.substr(0, kInputSize / 2));
    std::this_thread::sleep_for(kPause);
    WriteAll(fd, bytes.substr(kInputSize / 2));
    ::close(fd);
  }

  static void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }

  std::string fifo_;
};

// With standard error a pipe: the reference output, and nothing extra
// anywhere.
TEST_F(ProgressTest, InAPipeNothingExtraIsWritten) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  RunResult r = PinPiped();
  const std::string cid = RootCid(r.out);
  ASSERT_EQ(cid.size(), 59u) << r.out;
  EXPECT_EQ(r.out, PinOutput(cid, kUploaded));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The line is drawn for each stage on the terminal, at most ten times a
// second plus once after each own line, and erased at the end; standard
// output is what it is in a pipe. An empty VELMORA_NO_PROGRESS and an unset
// TERM leave it on.
TEST_F(ProgressTest, ShownOnTheTerminalWhileStdoutIsUnchanged) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  struct Case {
    const char* name;
    std::map<std::string, std::string> set;
    bool unset_term;
  };
  const std::vector<Case> cases = {
      {"TERM=xterm", {}, false},
      {"VELMORA_NO_PROGRESS empty", {{"VELMORA_NO_PROGRESS", ""}}, false},
      {"TERM unset", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearFaults();
    service_.SetUploadFault(static_cast<int>(service_.Requests("/upload").size()) + 1, Held());
    env_["TERM"] = "xterm";
    for (const auto& [k, v] : c.set) env_[k] = v;
    if (c.unset_term) env_.erase("TERM");

    const auto start = std::chrono::steady_clock::now();
    PtyResult r = PinOnPty(/*stdout_on_pty=*/false);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);

    const std::string cid = RootCid(r.out);
    ASSERT_EQ(cid.size(), 59u) << r.out;
    EXPECT_EQ(r.out, PinOutput(cid, kUploaded));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.terminal.find("\rPacking: 0/1 files, 1.0 MiB, "), std::string::npos) << r.terminal;
    EXPECT_NE(r.terminal.find("\rUploading: 0/1 parts, 0 B/3.0 MiB (0%)"), std::string::npos) << r.terminal;
    EXPECT_EQ(RenderTerminal(r.terminal), "") << r.terminal;
    EXPECT_TRUE(r.terminal.ends_with("\r\x1b[K")) << r.terminal;
    const std::size_t draws = Occurrences(r.terminal, "\rPacking: ") + Occurrences(r.terminal, "\rUploading: ");
    EXPECT_LE(draws, static_cast<std::size_t>(took.count() / 100 + 1 + 4)) << r.terminal;
    for (const auto& [k, v] : c.set) env_.erase(k);
  }
}

// Standard output and standard error on one terminal: it shows exactly the
// program's lines, each begun on a clean line.
TEST_F(ProgressTest, OneTerminalShowsExactlyTheProgramsLines) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  PtyResult r = PinOnPty(/*stdout_on_pty=*/true);
  const std::string cid = RootCid(r.terminal);
  ASSERT_EQ(cid.size(), 59u) << r.terminal;
  EXPECT_EQ(RenderTerminal(r.terminal), PinOutput(cid, kUploaded)) << r.terminal;
  EXPECT_NE(r.terminal.find("\rPacking: "), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("\rUploading: "), std::string::npos) << r.terminal;
  EXPECT_EQ(DirtyLineStarts(r.terminal), std::vector<std::size_t>{}) << r.terminal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

// Turned off: not a byte of it on the terminal, whichever stream is there.
TEST_F(ProgressTest, OffWithTheVariableWithADumbTerminalAndForStdoutAlone) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  RunResult piped = PinPiped();
  const std::string cid = RootCid(piped.out);
  ASSERT_EQ(cid.size(), 59u) << piped.out;
  struct Case {
    const char* name;
    std::string variable;
    std::string value;
    bool stdout_on_pty;
    bool stderr_on_pty;
  };
  const std::vector<Case> cases = {
      {"VELMORA_NO_PROGRESS=1", "VELMORA_NO_PROGRESS", "1", false, true},
      {"TERM=dumb", "TERM", "dumb", false, true},
      {"both on a dumb terminal", "TERM", "dumb", true, true},
      {"stdout alone on the terminal", "TERM", "xterm", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_["TERM"] = "xterm";
    env_[c.variable] = c.value;
    PtyResult r = PinOnPty(c.stdout_on_pty, c.stderr_on_pty);
    const std::string expected = PinOutput(cid, kUploaded);
    EXPECT_EQ(r.out + r.terminal + r.err, expected);
    EXPECT_EQ(r.status, 0);
    env_.erase(c.variable);
  }
}

// An upload that fails while the line is drawn: the terminal shows the
// program's lines and the failure's own line, each on a clean line, and no
// remains of the progress line.
TEST_F(ProgressTest, FailureInTheMiddleLeavesNoHalfDrawnLine) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  Fault failing = Held();
  failing.status = 400;
  failing.body = "";
  service_.SetUploadFault(1, failing);

  PtyResult r = PinOnPty(/*stdout_on_pty=*/true);
  const std::string cid = RootCid(r.terminal);
  ASSERT_EQ(cid.size(), 59u) << r.terminal;
  EXPECT_EQ(RenderTerminal(r.terminal), PinOutput(cid, kUploadFailed)) << r.terminal;
  EXPECT_NE(r.terminal.find("\rUploading: 0/1 parts"), std::string::npos) << r.terminal;
  EXPECT_EQ(DirtyLineStarts(r.terminal), std::vector<std::size_t>{}) << r.terminal;
  // Nothing is drawn after the failure's line.
  EXPECT_TRUE(r.terminal.ends_with(kUploadFailed)) << r.terminal;
  EXPECT_EQ(service_.Requests("/commit").size(), 0u);
}

// A part sent again while the line is drawn: the note of the retry stands
// on a clean line between the program's own, the line comes back after it,
// and nothing of it is left at the end.
TEST_F(ProgressTest, RetryNoteIsDrawnThroughTheConsole) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  Fault passing = Held();
  passing.status = 503;
  passing.body = "";
  service_.SetUploadFault(1, passing);

  PtyResult r = PinOnPty(/*stdout_on_pty=*/true);
  const std::string cid = RootCid(r.terminal);
  ASSERT_EQ(cid.size(), 59u) << r.terminal;
  const std::string note =
      "velmora: part 1 of 1 failed (unexpected response status: 503); trying again in 1 s (attempt 2 of 4)\n";
  EXPECT_EQ(RenderTerminal(r.terminal), PinOutput(cid, note + kUploaded)) << r.terminal;
  EXPECT_EQ(DirtyLineStarts(r.terminal), std::vector<std::size_t>{}) << r.terminal;
  const std::size_t noted = r.terminal.find(note);
  ASSERT_NE(noted, std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("\rUploading: 0/1 parts", noted), std::string::npos) << r.terminal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(service_.Requests("/upload").size(), 2u);
}

}  // namespace
}  // namespace velmora::testing
