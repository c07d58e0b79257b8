// The listening socket: one acceptor on the first loop, handing each new
// connection to the loops in turn. No SO_REUSEPORT, so a second server on
// the same address fails to start instead of taking half the connections.
// When the process runs out of file descriptors, accepting pauses for a
// moment and goes on (the connection waits in the backlog), never stops.
#ifndef VELMORA_SERVER_LISTENER_H_
#define VELMORA_SERVER_LISTENER_H_

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "server/loop.h"

namespace velmora::server {

class Listener {
 public:
  explicit Listener(std::vector<Loop*> loops);

  // See HttpServer::Listen.
  base::Result<int> Listen(const std::string& host, int port);
  // Begins accepting; on the first loop's thread.
  void Start();
  // Stops accepting; on the first loop's thread.
  void Close();

 private:
  void Accept();

  std::vector<Loop*> loops_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_LISTENER_H_
