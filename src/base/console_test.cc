#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmora::base {
namespace {

std::FILE* StreamOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

TEST(LineReader, ReadsLinesThroughOneBuffer) {
  std::FILE* f = StreamOf("2\n\ny\nrest");
  LineReader reader(f);
  EXPECT_EQ(*reader.ReadLine(), "2\n");
  EXPECT_EQ(*reader.ReadLine(), "\n");
  EXPECT_EQ(*reader.ReadLine(), "y\n");
  Result<std::string> last = reader.ReadLine();
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().message(), "EOF");
  std::fclose(f);
}

TEST(LineReader, LinesLongerThanTheBuffer) {
  std::string long_line(3 * LineReader::kBufferSize + 17, 'x');
  std::FILE* f = StreamOf(long_line + "\r\nnext\n");
  LineReader reader(f);
  EXPECT_EQ(*reader.ReadLine(), long_line + "\r\n");
  EXPECT_EQ(*reader.ReadLine(), "next\n");
  EXPECT_FALSE(reader.ReadLine().ok());
  std::fclose(f);
}

TEST(LineReader, EmptyInputIsEof) {
  std::FILE* f = StreamOf("");
  LineReader reader(f);
  Result<std::string> line = reader.ReadLine();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().message(), "EOF");
  std::fclose(f);
}

}  // namespace
}  // namespace velmora::base
