#include "tests/support/flood_server.h"

#include <httplib.h>

#include <stdexcept>

namespace velmora::testing {

FloodServer::FloodServer() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(1 << 20, ' ');
      if (!sink.write(chunk.data(), chunk.size())) return false;
      sent_ += chunk.size();
      return true;
    });
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("flood server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FloodServer::~FloodServer() {
  server_->stop();
  thread_.join();
}

std::string FloodServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace velmora::testing
