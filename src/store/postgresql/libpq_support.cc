/*
 * Builds the keyword and value arrays that libpq connects with, silences the server's notices on a
 * connection, and folds libpq's multi-line messages into the one-line text of an unavailable
 * error.
 */
#include "store/postgresql/libpq_support.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "store/postgresql/connection.h"

namespace velmora::store::postgresql {

ConnectParams::ConnectParams(std::string conninfo)
    : conninfo_(std::move(conninfo)), timeout_(std::to_string(kConnectSeconds)) {
  // The timeout is added only when PGCONNECT_TIMEOUT is unset, so the variable keeps its effect.
  // values_ points into timeout_ and conninfo_, so a copy would point into the original's strings.
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keywords_.push_back("connect_timeout");
    values_.push_back(timeout_.c_str());
  }
  keywords_.push_back("fallback_application_name");
  values_.push_back("velmora-service");
  keywords_.push_back("dbname");
  values_.push_back(conninfo_.c_str());
  // libpq reads both arrays up to this null pair.
  keywords_.push_back(nullptr);
  values_.push_back(nullptr);
}

void DropNotices(PGconn* conn) {
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
}

std::string OneLine(std::string_view message) {
  std::string joined;
  std::vector<std::string> seen;
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    std::string line;
    for (char c : message.substr(0, end)) {
      const bool blank = c == ' ' || c == '\t' || c == '\r';
      // Skips a blank at the line's start or one after another blank, so "a  \t b" becomes "a b".
      if (blank && (line.empty() || line.back() == ' ')) continue;
      line.push_back(blank ? ' ' : c);
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
    // libpq repeats a failure once per attempt (with TLS, then without).
    if (line.empty() || std::find(seen.begin(), seen.end(), line) != seen.end()) continue;
    joined += (joined.empty() ? "" : " ") + line;
    seen.push_back(std::move(line));
  }
  return joined;
}

base::Error UnavailableError(const PGconn* conn) {
  return base::Error(std::string(kUnavailable) + OneLine(PQerrorMessage(conn)));
}

}  // namespace velmora::store::postgresql
