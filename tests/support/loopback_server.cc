#include "tests/support/loopback_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace velmora::testing {

int StartOnLoopback(httplib::Server& server, std::thread* thread, const char* what) {
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error(std::string(what) + ": cannot bind");
  // The socket already listens after binding; connections wait for the loop.
  *thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

}  // namespace velmora::testing
