/*
 * Opens the listening socket and hands accepted connections to the loops. Listen resolves the host
 * and tries each endpoint until one opens, binds and listens. Start then runs a chain of
 * asynchronous accepts on the first loop's context: each accept targets the next loop in turn and
 * arms the next accept. Close sets closed_ and cancels both the acceptor and the backoff timer, so
 * pending callbacks return without arming another accept.
 */
#include "server/listener.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace velmora::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The kernel takes the smaller of this and net.core.somaxconn.
constexpr int kBacklog = 4096;
constexpr std::chrono::milliseconds kBackoff{100};

// The system's text with a lower-case first letter: "address already in use".
std::string Why(const boost::system::error_code& ec) {
  // For example "Address already in use" becomes "address already in use"; only an ASCII capital
  // is changed.
  std::string why = ec.message();
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

// Errors after which accepting again at once would fail again at once.
bool OutOfResources(const boost::system::error_code& ec) {
  // ENFILE is compared by its raw value.
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec.value() == ENFILE;
}

}  // namespace

// loops_ must not be empty; the acceptor and the timer run on the first loop's context, so their
// handlers run on its thread.
Listener::Listener(std::vector<Loop*> loops)
    : loops_(std::move(loops)), acceptor_(loops_[0]->context()), backoff_(loops_[0]->context()) {}

base::Result<int> Listener::Listen(const std::string& host, int port) {
  // An IPv6 literal is shown in brackets, as "[::1]:8080".
  const std::string shown = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  auto fail = [&shown](const boost::system::error_code& ec) {
    return base::Error("cannot listen on " + shown + ": " + Why(ec));
  };
  boost::system::error_code ec;
  tcp::resolver resolver(loops_[0]->context());
  const tcp::resolver::results_type found =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return fail(ec);
  for (const auto& entry : found) {
    boost::system::error_code failed;
    tcp::acceptor acceptor(loops_[0]->context());
    acceptor.open(entry.endpoint().protocol(), failed);
    // reuse_address allows rebinding a port whose old connections linger in TIME_WAIT; it does not
    // let two listeners share the port.
    if (!failed) acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor.bind(entry.endpoint(), failed);
    if (!failed) acceptor.listen(kBacklog, failed);
    if (failed) {
      // The last failure is kept, so it can be reported if no endpoint works.
      ec = failed;
      continue;
    }
    acceptor_ = std::move(acceptor);
    // The bound port is returned, which is the one the system chose when port is 0.
    return acceptor_.local_endpoint().port();
  }
  // If resolving succeeded but gave no endpoints, ec is clear and host_not_found is reported
  // instead.
  return fail(ec ? ec : asio::error::host_not_found);
}

void Listener::Start() {
  // Does nothing if Listen failed or Close has already run.
  if (acceptor_.is_open() && !closed_) Accept();
}

void Listener::Close() {
  closed_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  // Cancelling the timer keeps a pending backoff from calling Accept again.
  backoff_.cancel();
}

void Listener::Accept() {
  Loop* loop = loops_[next_];
  // Round robin: with three loops, connections go to loops 0, 1, 2, 0 and so on.
  next_ = (next_ + 1) % loops_.size();
  acceptor_.async_accept(loop->context(), [this, loop](boost::system::error_code ec, tcp::socket socket) {
    // Close's cancel arrives as operation_aborted; returning without calling Accept ends the
    // chain.
    if (closed_ || ec == asio::error::operation_aborted) return;
    // Accepting again at once would fail the same way, so it waits kBackoff while the connection
    // stays queued in the backlog.
    if (OutOfResources(ec)) {
      backoff_.expires_after(kBackoff);
      backoff_.async_wait([this](boost::system::error_code waited) {
        if (!waited && !closed_) Accept();
      });
      return;
    }
    if (!ec) {
      // The socket belongs to the chosen loop's context, and posting makes Adopt run on that
      // loop's thread.
      asio::post(loop->context(), [loop, socket = std::move(socket)]() mutable { loop->Adopt(std::move(socket)); });
    }
    // Any other error loses only that one connection; accepting goes on.
    Accept();
  });
}

}  // namespace velmora::server
