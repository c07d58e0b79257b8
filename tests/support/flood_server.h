// A server on 127.0.0.1 (ephemeral port) whose every answer is status 200
// with a chunked body that never ends (no Content-Length), for the tests of
// how the client bounds what it reads. It stops sending when the client
// goes away.
#ifndef VELMORA_TESTS_SUPPORT_FLOOD_SERVER_H_
#define VELMORA_TESTS_SUPPORT_FLOOD_SERVER_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace velmora::testing {

class FloodServer {
 public:
  FloodServer();
  ~FloodServer();
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // Body bytes sent so far, over all answers.
  std::size_t BytesSent() const { return sent_.load(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::size_t> sent_{0};
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_FLOOD_SERVER_H_
