/*
 * Runs a forward proxy on loopback with one handler for GET, POST and PUT. The handler logs each
 * request's method and target, then looks up the route for the target's host while holding mu_. It
 * sends a copy of the request to the routed address after releasing the lock and passes back the
 * status, body and Content-Type. Route and Seen reach the same map and log through mu_.
 */
#include "tests/support/fake_proxy.h"

#include <httplib.h>

#include "tests/support/loopback_server.h"

namespace velmora::testing {
namespace {

// Splits "http://host[:port]/rest" into host and "/rest"; false when the
// target is not in absolute form.
bool SplitAbsolute(const std::string& target, std::string* host, std::string* rest) {
  const std::string scheme = "http://";
  // rfind at position 0 matches only a prefix, so an origin-form target such as "/path" is refused
  // here.
  if (target.rfind(scheme, 0) != 0) return false;
  std::size_t slash = target.find('/', scheme.size());
  *host = target.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  *rest = slash == std::string::npos ? "/" : target.substr(slash);
  return true;
}

}  // namespace

FakeProxy::FakeProxy() : server_(std::make_unique<httplib::Server>()) {
  auto forward = [this](const httplib::Request& req, httplib::Response& res) {
    std::string target = req.target.empty() ? req.path : req.target;
    std::string host, rest;
    std::pair<std::string, int> to;
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(req.method + " " + target);
      if (!SplitAbsolute(target, &host, &rest) || routes_.count(host) == 0) {
        res.status = 502;
        return;
      }
      // The route is copied so that mu_ is not held while the outgoing request runs.
      to = routes_[host];
    }
    httplib::Client client(to.first, to.second);
    httplib::Request out;
    out.method = req.method;
    out.path = rest;
    out.body = req.body;
    for (const auto& [name, value] : req.headers) {
      // These are the entries cpp-httplib adds for the incoming connection, plus the proxy's own
      // hop header. Content-Length is not copied either, which leaves the length to the outgoing
      // client.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT" ||
          name == "Proxy-Connection" || name == "Content-Length") {
        continue;
      }
      out.headers.emplace(name, value);
    }
    httplib::Result answer = client.send(out);
    // A routed address that cannot be reached also gives 502, the same status as an unrouted host.
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    std::string type = answer->get_header_value("Content-Type");
    res.set_content(answer->body, type.empty() ? "application/octet-stream" : type);
  };
  server_->Get(".*", forward);
  server_->Post(".*", forward);
  server_->Put(".*", forward);
  server_->set_keep_alive_timeout(1);
  port_ = StartOnLoopback(*server_, &thread_, "fake proxy");
}

FakeProxy::~FakeProxy() {
  server_->stop();
  thread_.join();
}

std::string FakeProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeProxy::Route(const std::string& host, const std::string& target_host, int target_port) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[host] = {target_host, target_port};
}

std::vector<std::string> FakeProxy::Seen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

}  // namespace velmora::testing
