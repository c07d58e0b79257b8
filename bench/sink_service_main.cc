// A sink in place of velmora-service for its benchmark: the same HTTP
// server (src/server, the same limits and workers) answering init, upload
// and commit as velmora expects, but checking and keeping nothing. init
// answers the root as the request id, so that each upload can answer it
// back as its "cid". Prints "listening on http://127.0.0.1:<port>", then
// serves until SIGINT or SIGTERM.
#include <signal.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/http_server.h"

using velmora::server::Request;
using velmora::server::Response;

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  velmora::server::HttpServer server(
      [](const Request& req, Response& res) {
        res.content_type = "application/json";
        if (req.path == "/init") {
          nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
          res.body = nlohmann::json{{"id", body.is_object() ? body.value("root", "") : ""}}.dump();
        } else if (req.path == "/upload") {
          res.body = nlohmann::json{{"cid", req.Header("X-Request").value_or("")}}.dump();
        } else if (req.path == "/commit") {
          res.status = 202;
          res.body = "{}";
        } else {
          res.status = 404;
          res.body = R"({"error":"not found"})";
        }
      },
      {});
  velmora::base::Result<int> port = server.Listen("127.0.0.1", 0);
  if (!port.ok()) {
    std::cerr << port.error().message() << "\n";
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << *port << "\n" << std::flush;
  std::thread waiter([&server, stop] {
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    server.Stop();
  });
  server.Run();
  waiter.join();
  return 0;
}
