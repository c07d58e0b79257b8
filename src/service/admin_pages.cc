/*
 * Answers the admin listener's two pages. Every reply is marked no-store; other paths get 404 and
 * other methods 405 with Allow. /healthz pings the store, and /metrics renders the metrics.
 */
#include "service/admin_pages.h"

#include <iostream>

namespace velmora::service {
namespace {

void Text(server::Response& res, int status, std::string body) {
  res.status = status;
  res.content_type = "text/plain; charset=utf-8";
  res.body = std::move(body);
}

}  // namespace

void AdminPages::Handle(const server::Request& req, server::Response& res) const {
  res.headers.emplace_back("Cache-Control", "no-store");
  if (req.path != "/healthz" && req.path != "/metrics") return Text(res, 404, "not found\n");
  if (req.method != "GET" && req.method != "HEAD") {
    res.headers.emplace_back("Allow", "GET, HEAD");
    return Text(res, 405, "method not allowed\n");
  }
  if (req.path == "/healthz") {
    base::Status healthy = store_.Ping();
    if (healthy.ok()) return Text(res, 200, "ok\n");
    std::cerr << "healthz: " << healthy.error().message() << "\n" << std::flush;
    return Text(res, 503, "the database does not answer\n");
  }
  // A failed stats read is only logged: the metrics still render without the store figures, and
  // the page stays 200.
  base::Result<store::StoreStats> stats = store_.Stats();
  if (!stats.ok()) std::cerr << "metrics: " << stats.error().message() << "\n" << std::flush;
  Text(res, 200, metrics_.Render(stats.ok() ? std::optional<store::StoreStats>(*stats) : std::nullopt));
  // Set after Text, which sets the plain type.
  res.content_type = "text/plain; version=0.0.4; charset=utf-8";
}

}  // namespace velmora::service
