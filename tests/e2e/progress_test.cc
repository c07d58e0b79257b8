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
#include <csignal>
#include <regex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/pty_run.h"
#include "tests/support/tcp_relay.h"

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kInputSize = 3 * 1024 * 1024;  // three chunks, one part
constexpr milliseconds kPause(400);                  // between the two halves; holding the upload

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
    // The part's bytes count once they are out, before the service answers.
    EXPECT_NE(r.terminal.find("\rUploading: 0/1 parts, 3.0 MiB/3.0 MiB (100%)"), std::string::npos) << r.terminal;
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
  EXPECT_EQ(RenderTerminal(r.terminal),
            PinOutput(cid, "velmora: PUT upload part 1 of 1 answered 400\n" + kUploadFailed))
      << r.terminal;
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

// The texts of the line as drawn, in order: what stands between a carriage
// return and the erase that ends a drawing.
std::vector<std::string> Drawings(const std::string& terminal) {
  std::vector<std::string> drawn;
  for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
    const std::size_t end = terminal.find("\x1b[K", at);
    if (end == std::string::npos) break;
    if (end > at + 1 && terminal.find('\n', at) > end) drawn.push_back(terminal.substr(at + 1, end - at - 1));
  }
  return drawn;
}

// A drawing made of whole pieces: the stage, the counts, the bytes and the
// percentage (or the percentage alone), the rate, the time left.
bool WholePieces(const std::string& drawn) {
  static const std::regex kLine(
      R"(((Packing|Uploading)(: )?)?)"
      R"((\d+(/\d+)? (files|parts)(, )?)?)"
      R"(((\d+ B|\d+\.\d (KiB|MiB|GiB))(/(\d+ B|\d+\.\d (KiB|MiB|GiB)) \(\d+%\))?|\d+%)?)"
      R"((, (\d+ B|\d+\.\d (KiB|MiB|GiB))/s)?)"
      R"((, (\d+s|\d+m\d\ds|\d+h\d\dm) left)?)");
  return std::regex_match(drawn, kLine);
}

// An upload through a link that stalls after its first MiB, on a terminal
// 200 columns wide that is narrowed to 40 while the line shows: the bytes
// count as they go out (the part is not yet answered and the line already
// shows more than 0%), the line is drawn whole at 200 columns with its
// rate and time left, then to the new width, made of whole pieces only, and
// it is gone at the end.
// The line through a slow link, on a terminal the user resizes or
// interrupts.
class ProgressOnASlowLink : public SitesTest {};

TEST_F(ProgressOnASlowLink, FollowsTheBytesAndTheTerminalsWidth) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  LogIn();
  env_["TERM"] = "xterm";
  WriteNoise(work_.path() / "nine.bin", 9 * kMiB);
  TcpRelay slow(service_.port(), {.pause_after = kMiB, .pause = std::chrono::milliseconds(1500)});
  env_["VELMORA_UPLOAD_URL"] = slow.url();
  PtyResult r = RunVelmoraOnPty({.run = {.args = {"pin", "nine.bin"},
                                         .input = "",
                                         .cwd = work_.str(),
                                         .env = env_,
                                         // Narrowed once the wide line has shown a rate.
                                         .script = {{.expect = "Uploading: 0/1 parts, ", .send = ""},
                                                    {.expect = "/s, ", .send = "", .columns = 40}}},
                                 .stderr_on_pty = true,
                                 .columns = 200,
                                 .watch_terminal = true});
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, PinOutput(cid, kUploaded));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(RenderTerminal(r.terminal), "") << r.terminal;

  // Every drawing after the last wide one was made for 40 columns.
  const std::vector<std::string> drawn = Drawings(r.terminal);
  std::size_t narrow = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].size() > 39) narrow = i + 1;
  }
  bool wide_with_rate = false, cut_to_width = false, counted_as_sent = false;
  static const std::regex kPercent(R"(\((\d+)%\))");
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_TRUE(WholePieces(drawn[i])) << drawn[i];
    EXPECT_LE(drawn[i].size(), 199u) << drawn[i];
    const bool uploading = drawn[i].starts_with("Uploading: 0/1 parts, ");
    if (i < narrow) wide_with_rate |= uploading && drawn[i].find("/s, ") != std::string::npos;
    // Bytes gone out, and so a rate known, but no room for it.
    if (i >= narrow) cut_to_width |= uploading && drawn[i].find("%") != std::string::npos &&
                                     drawn[i].find("/s") == std::string::npos && drawn[i].find(" 0 B") == std::string::npos;
    std::smatch m;
    if (uploading && std::regex_search(drawn[i], m, kPercent)) {
      const int percent = std::stoi(m[1]);
      counted_as_sent |= percent > 0 && percent < 100;
    }
  }
  EXPECT_TRUE(wide_with_rate) << r.terminal;
  EXPECT_TRUE(cut_to_width) << r.terminal;
  EXPECT_TRUE(counted_as_sent) << r.terminal;
}

// Ctrl-C while the line is drawn on a narrow terminal: it is erased, and
// nothing of it is left.
TEST_F(ProgressOnASlowLink, InterruptErasesTheLineAtAnyWidth) {
  if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal";
  LogIn();
  env_["TERM"] = "xterm";
  WriteNoise(work_.path() / "nine.bin", 9 * kMiB);
  TcpRelay slow(service_.port(), {.pause_after = kMiB, .pause = std::chrono::milliseconds(3000)});
  env_["VELMORA_UPLOAD_URL"] = slow.url();
  for (unsigned short columns : {30, 200}) {
    SCOPED_TRACE(columns);
    PtyResult r = RunVelmoraOnPty(
        {.run = {.args = {"pin", "nine.bin"},
                 .input = "",
                 .cwd = work_.str(),
                 .env = env_,
                 .script = {{.expect = "Uploading: 0/1 parts", .send = "", .signal = SIGINT}}},
         .stderr_on_pty = true,
         .columns = columns,
         .watch_terminal = true});
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(RenderTerminal(r.terminal), "") << r.terminal;
    EXPECT_TRUE(r.terminal.ends_with("\r\x1b[K")) << r.terminal;
  }
}

}  // namespace
}  // namespace velmora::testing
