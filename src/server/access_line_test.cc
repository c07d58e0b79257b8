/*
 * Checks the exact text of access lines. A full record must be appended after existing content
 * with its fields in order. A sparse record must show dashes for empty fields, zeros for unset
 * numbers, and escapes for blanks, CR, LF, backslash and DEL.
 */
#include "server/access_line.h"

#include <gtest/gtest.h>

namespace velmora::server {
namespace {

TEST(AccessLineTest, FieldsInOrder) {
  AccessRecord record;
  // 2025-01-02T03:04:05.678Z
  record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1735787045678));
  record.client = "192.0.2.1";
  record.host = "blog.example.org";
  record.method = "GET";
  record.path = "/index.html";
  record.status = 200;
  record.bytes_sent = 5123;
  record.bytes_received = 78;
  record.duration = std::chrono::microseconds(1204);
  record.kind = "site";
  std::string line = "earlier\n";
  AppendAccessLine(line, record);
  EXPECT_EQ(line, "earlier\n2025-01-02T03:04:05.678Z 192.0.2.1 blog.example.org GET /index.html 200 5123 78 1.204 site\n");
}

TEST(AccessLineTest, EmptyFieldsAreDashesAndNoFieldHoldsABlankOrALineBreak) {
  AccessRecord record;
  // 5 ms after the epoch gives the zero-padded ".005"; the unset duration gives "0.000".
  record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(5));
  record.client = "::1";
  // Unescaped, this Host would end the line and start a forged second one.
  record.host = "a b\r\nforged 200";
  record.path = "/x\\y\x7f";
  record.status = 408;
  std::string line;
  AppendAccessLine(line, record);
  EXPECT_EQ(line, "1970-01-01T00:00:00.005Z ::1 a\\x20b\\x0d\\x0aforged\\x20200 - /x\\x5cy\\x7f 408 0 0 0.000 -\n");
}

}  // namespace
}  // namespace velmora::server
