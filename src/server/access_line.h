// The access log's line for one answer:
//
//   2025-01-02T03:04:05.678Z 192.0.2.1 blog.example.org GET /index.html 200 5123 0 1.204 gateway
//
// the time (RFC 3339, UTC, milliseconds), the client's address, Host, the
// method, the path (never the query), the status, the bytes sent and
// received, the duration in milliseconds and the kind of request. An empty
// field is "-"; a control character, blank or backslash in a field is
// written as \xHH, so a field never holds a space and a line never breaks.
#ifndef VELMORA_SERVER_ACCESS_LINE_H_
#define VELMORA_SERVER_ACCESS_LINE_H_

#include <string>

#include "server/access_record.h"

namespace velmora::server {

// Appends the line, with its "\n", to `out`.
void AppendAccessLine(std::string& out, const AccessRecord& record);

}  // namespace velmora::server

#endif  // VELMORA_SERVER_ACCESS_LINE_H_
