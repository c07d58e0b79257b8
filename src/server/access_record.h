// What the server knows of one answered request: the access log's line is
// made from it (server/access_line.h), and the service counts requests,
// bytes and durations from it.
#ifndef VELMORA_SERVER_ACCESS_RECORD_H_
#define VELMORA_SERVER_ACCESS_RECORD_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace velmora::server {

// The texts are views that live only during the callback. A request cut
// before its head was read has an empty method, path and Host.
struct AccessRecord {
  std::chrono::system_clock::time_point time;  // when the exchange ended
  std::string_view client;  // the peer's address, or the one a trusted proxy forwarded
  std::string_view host;    // the Host header as sent
  std::string_view method;
  std::string_view path;    // the target's path as sent, never its query
  int status = 0;           // 0 when no answer could be sent
  std::uint64_t bytes_sent = 0;      // the answer: head and body
  std::uint64_t bytes_received = 0;  // the request: head and body
  std::chrono::microseconds duration{0};  // from the request's first byte to the end
  std::string_view kind;    // as the handler named it, "" when it did not
};

using AnswerCallback = std::function<void(const AccessRecord&)>;

}  // namespace velmora::server

#endif  // VELMORA_SERVER_ACCESS_RECORD_H_
