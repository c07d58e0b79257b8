// A plain HTTP forward proxy on 127.0.0.1 for the proxy test: it takes
// requests in absolute form ("POST http://host/path HTTP/1.1"), sends each
// to the address routed for its host and passes the answer back. Hosts that
// are not routed get 502. It knows host names that nothing else resolves.
//
// Thread safety: every public member may be called while the proxy runs;
// `mu_` guards `routes_` and `seen_`.
#ifndef VELMORA_TESTS_SUPPORT_FAKE_PROXY_H_
#define VELMORA_TESTS_SUPPORT_FAKE_PROXY_H_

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

class FakeProxy {
 public:
  FakeProxy();
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  // "http://127.0.0.1:<port>", for http_proxy.
  std::string url() const;
  // Requests for `host` ("name" or "name:port", as in the URL) go to
  // `target_host`:`target_port`.
  void Route(const std::string& host, const std::string& target_host, int target_port);
  // Each request seen, as "METHOD absolute-url".
  std::vector<std::string> Seen() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, std::pair<std::string, int>> routes_;
  std::vector<std::string> seen_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_FAKE_PROXY_H_
