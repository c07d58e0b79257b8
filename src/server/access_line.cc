#include "server/access_line.h"

#include <cstdio>
#include <ctime>

namespace velmora::server {
namespace {

void AppendField(std::string& out, std::string_view text) {
  out += ' ';
  if (text.empty()) {
    out += '-';
    return;
  }
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
}

}  // namespace

void AppendAccessLine(std::string& out, const AccessRecord& record) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(record.time.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(since_epoch.count() % 1000));
  out += text;
  AppendField(out, record.client);
  AppendField(out, record.host);
  AppendField(out, record.method);
  AppendField(out, record.path);
  std::snprintf(text, sizeof text, " %d %llu %llu %.3f", record.status,
                static_cast<unsigned long long>(record.bytes_sent),
                static_cast<unsigned long long>(record.bytes_received),
                static_cast<double>(record.duration.count()) / 1000.0);
  out += text;
  AppendField(out, record.kind);
  out += '\n';
}

}  // namespace velmora::server
