/*
 * Runs an httplib server on a loopback thread that logs every GET, POST, PUT, PATCH and DELETE and
 * answers it with status_ and a Location made of target_ and the request target. The handler runs
 * on server threads, so it shares log_ with Calls under mu_.
 */
#include "tests/support/redirect_server.h"

#include <httplib.h>

#include <cctype>
#include <utility>

#include "tests/support/loopback_server.h"

namespace velmora::testing {

RedirectServer::RedirectServer(std::string target, int status)
    : server_(std::make_unique<httplib::Server>()), target_(std::move(target)), status_(status) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RedirectedCall call{req.method, req.path, {}};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      // Lower-casing makes the logged names match regardless of case; a repeated header keeps its
      // last value.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      call.headers[lower] = value;
    }
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(std::move(call));
    res.status = status_;
    res.set_header("Location", target_ + req.target);  // the target keeps the query as sent
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  port_ = StartOnLoopback(*server_, &thread_, "redirect server");
}

RedirectServer::~RedirectServer() {
  // stop comes before join because the listening thread returns only once the server stops.
  server_->stop();
  thread_.join();
}

std::string RedirectServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RedirectedCall> RedirectServer::Calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

}  // namespace velmora::testing
