// An HttpServer on 127.0.0.1 for the server's tests: it listens on a free
// port and serves on its own thread until the object goes (or Stop).
#ifndef VELMORA_SERVER_SERVED_TEST_UTIL_H_
#define VELMORA_SERVER_SERVED_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "server/http_server.h"

namespace velmora::server {

class Served {
 public:
  explicit Served(Handler handler, Options options = {}) : server_(std::move(handler), std::move(options)) {
    base::Result<int> port = server_.Listen("127.0.0.1", 0);
    EXPECT_TRUE(port.ok());
    port_ = port.ok() ? *port : 0;
    thread_ = std::thread([this] { server_.Run(); });
  }
  ~Served() { Stop(); }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  void Stop() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  HttpServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_SERVED_TEST_UTIL_H_
