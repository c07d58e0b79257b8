// A sink in place of velmora-service for its benchmark: the same HTTP
// server (src/server, the same limits and workers) answering init, upload
// and commit as velmora expects, but keeping nothing. init answers the
// root as the request id, so that each upload can answer it back as its
// "cid". With --check, each part is checked as velmora-service checks it
// (every block against its CID, every dag-pb node decoded) before it is
// answered: the least any store can add to the plain sink. Prints
// "listening on http://127.0.0.1:<port>", then serves until SIGINT or
// SIGTERM.
#include <signal.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "server/http_server.h"
#include "service/api.h"
#include "service/part_check.h"

using velmora::server::Request;
using velmora::server::Response;

int main(int argc, char** argv) {
  const bool check = argc == 2 && std::string_view(argv[1]) == "--check";
  if (argc > 1 && !check) {
    std::cerr << "usage: sink_service_main [--check]\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  velmora::server::HttpServer server(
      [check](const Request& req, Response& res) {
        res.content_type = "application/json";
        if (req.path == "/init") {
          nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
          res.body = nlohmann::json{{"id", body.is_object() ? body.value("root", "") : ""}}.dump();
        } else if (req.path == "/upload") {
          const std::string root = req.Header("X-Request").value_or("");
          if (check) {
            velmora::base::Result<velmora::ipfs::Cid> cid = velmora::ipfs::Cid::FromString(root);
            velmora::base::Result<velmora::car::Car> part =
                cid.ok() ? velmora::service::CheckPart(req.body, *cid, velmora::service::kMaxBlock)
                         : velmora::base::Result<velmora::car::Car>(cid.error());
            if (!part.ok()) {
              res.status = 400;
              res.body = nlohmann::json{{"error", part.error().message()}}.dump();
              return;
            }
          }
          res.body = nlohmann::json{{"cid", root}}.dump();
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
