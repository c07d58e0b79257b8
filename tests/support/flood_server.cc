/*
 * Answers every GET, POST and PUT with status 200 and an endless chunked body of one-mebibyte
 * chunks of spaces. The bytes written are added to sent_, which BytesSent reads.
 */
#include "tests/support/flood_server.h"

#include <httplib.h>

#include "tests/support/loopback_server.h"

namespace velmora::testing {

FloodServer::FloodServer() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(1 << 20, ' ');
      // A failed write means the client has gone. Returning false ends this answer's stream
      // without counting the chunk.
      if (!sink.write(chunk.data(), chunk.size())) return false;
      sent_ += chunk.size();
      return true;
    });
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  port_ = StartOnLoopback(*server_, &thread_, "flood server");
}

FloodServer::~FloodServer() {
  server_->stop();
  thread_.join();
}

std::string FloodServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace velmora::testing
