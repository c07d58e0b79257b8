// A server on 127.0.0.1 (ephemeral port) that answers every request with a
// redirect to another base address, for the tests of what follows a
// redirect: each request to <url()>/<path> gets `status` and
// "Location: <target><path>" (query included), and is logged with its
// headers.
//
// Thread safety: every public member may be called from any thread while
// the server runs; `mu_` guards `target_`, `status_` and `log_`.
#ifndef VELMORA_TESTS_SUPPORT_REDIRECT_SERVER_H_
#define VELMORA_TESTS_SUPPORT_REDIRECT_SERVER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmora::testing {

struct RedirectedCall {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

class RedirectServer {
 public:
  // Sends every request on to `target` (a base address without a trailing
  // slash, e.g. "http://localhost:1234/client/v4") with `status`.
  RedirectServer(std::string target, int status);
  ~RedirectServer();
  RedirectServer(const RedirectServer&) = delete;
  RedirectServer& operator=(const RedirectServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  int port() const { return port_; }

  std::vector<RedirectedCall> Calls() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::string target_;
  int status_;
  std::vector<RedirectedCall> log_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_REDIRECT_SERVER_H_
