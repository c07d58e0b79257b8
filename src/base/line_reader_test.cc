#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora::base {
namespace {

// A source that hands out one chosen piece per read, as a terminal hands
// out a line or a pipe what it holds. After the last piece it gives the end
// of the input when `ends`, else the error "blocked": a reader that asks for
// more than it needs would wait there for input that never comes.
class Pieces {
 public:
  Pieces(std::vector<std::string> pieces, bool ends) : pieces_(std::move(pieces)), ends_(ends) {}

  ByteSource Source() {
    return [this](char* buffer, std::size_t size) -> Result<std::size_t> {
      ++reads_;
      if (next_ == pieces_.size()) {
        if (ends_) return std::size_t{0};
        return Error("blocked");
      }
      std::string& piece = pieces_[next_];
      const std::size_t n = std::min(size, piece.size());
      std::memcpy(buffer, piece.data(), n);
      piece.erase(0, n);
      if (piece.empty()) ++next_;
      return n;
    };
  }

  int reads() const { return reads_; }

 private:
  std::vector<std::string> pieces_;
  bool ends_;
  std::size_t next_ = 0;
  int reads_ = 0;
};

// Every line the reader gives until its first error, then that error.
std::vector<std::string> ReadAll(LineReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    Result<std::string> line = reader.ReadLine();
    if (!line.ok()) {
      lines.push_back("error: " + line.error().message());
      return lines;
    }
    lines.push_back(*line);
  }
}

TEST(LineReader, ReturnsEachLineOnceItsLineFeedHasArrived) {
  const std::string long_line(3 * LineReader::kBufferSize + 17, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool ends;
    std::vector<std::string> lines;
  } cases[] = {
      {"a line a read", {"vm_tok\n", "2\n"}, false, {"vm_tok\n", "2\n", "error: blocked"}},
      {"a line split across reads", {"vm_", "t", "ok\r", "\n"}, false, {"vm_tok\r\n", "error: blocked"}},
      {"three lines in one read", {"2\n\ny\n"}, false, {"2\n", "\n", "y\n", "error: blocked"}},
      {"a read ending inside the next line", {"2\npub", "lic\n"}, false, {"2\n", "public\n", "error: blocked"}},
      {"a line longer than the buffer", {long_line + "\r\nnext\n"}, false,
       {long_line + "\r\n", "next\n", "error: blocked"}},
      {"the input ending after a line", {"y\n"}, true, {"y\n", "error: EOF"}},
      {"the input ending inside a line", {"2\n", "pub"}, true, {"2\n", "error: EOF"}},
      {"no input at all", {}, true, {"error: EOF"}},
  };
  for (const Case& c : cases) {
    Pieces pieces(c.pieces, c.ends);
    LineReader reader(pieces.Source());
    EXPECT_EQ(ReadAll(reader), c.lines) << c.what;
  }
}

// A terminal answers a read only once Enter has been pressed: the reader
// must not ask again once it holds a whole line.
TEST(LineReader, AsksTheSourceOnlyWhenItHoldsNoWholeLine) {
  Pieces pieces({"vm_", "tok\n2\n", "y\n"}, false);
  LineReader reader(pieces.Source());
  EXPECT_EQ(*reader.ReadLine(), "vm_tok\n");
  EXPECT_EQ(pieces.reads(), 2);
  EXPECT_EQ(*reader.ReadLine(), "2\n");
  EXPECT_EQ(pieces.reads(), 2);
  EXPECT_EQ(*reader.ReadLine(), "y\n");
  EXPECT_EQ(pieces.reads(), 3);
}

TEST(LineReader, PassesOnTheSourcesFailure) {
  int reads = 0;
  LineReader reader([&reads](char* buffer, std::size_t) -> Result<std::size_t> {
    if (++reads == 1) {
      std::memcpy(buffer, "a\nb", 3);
      return std::size_t{3};
    }
    return Error("read /dev/stdin: input/output error");
  });
  EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"a\n", "error: read /dev/stdin: input/output error"}));
}

}  // namespace
}  // namespace velmora::base
