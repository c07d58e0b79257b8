/*
 * Runs a LISTEN session on a thread of its own and reconnects with growing delays. Every wait
 * polls the socket together with an eventfd, so the destructor's write ends a retry delay, a
 * non-blocking connect or an idle wait at once. Run loops over Session, which connects, issues
 * LISTEN and hands each notification to the handlers until the connection fails.
 */
#include "store/postgresql/listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "store/postgresql/libpq_support.h"
#include "store/signal_free_thread.h"

namespace velmora::store::postgresql {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::time_point kNever = Clock::time_point::max();

}  // namespace

base::Status Notify(Connection& c, std::string_view channel, std::string_view payload) {
  return c.Exec("SELECT pg_notify($1, $2)", {Param::Text(channel), Param::Text(payload)});
}

Listener::Listener(std::string conninfo, std::string channel, Handlers handlers)
    : conninfo_(std::move(conninfo)),
      channel_(std::move(channel)),
      handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
  thread_ = SignalFreeThread([this] { Run(); });
}

Listener::~Listener() {
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
}

Listener::Wait Listener::WaitFor(int fd, short events, Clock::time_point deadline) const {
  pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, events, 0}};
  for (;;) {
    int timeout = -1;
    if (deadline != kNever) {
      // Rounded up, so the wait never ends just before the deadline. A deadline already past gives
      // 0, which makes poll return at once.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int n = ::poll(fds, fd < 0 ? 1 : 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    // Checked before n, so a stop wins even when the socket is ready too.
    if (fds[0].revents != 0) return Wait::kStopping;
    if (n == 0) return Wait::kTimedOut;
    return Wait::kReady;
  }
}

void Listener::Run() {
  std::chrono::milliseconds delay = kFirstRetry;
  for (;;) {
    // A session that came to listen resets the back-off. The waits are then 100, 200, 400, 800 and
    // 1600 ms, then 2000 ms for each failure after that.
    if (Session()) delay = kFirstRetry;
    if (WaitFor(-1, 0, Clock::now() + delay) == Wait::kStopping) return;
    delay = std::min(delay * 2, kLastRetry);
  }
}

pg_conn* Listener::Connect() {
  ConnectParams params(conninfo_);
  PGconn* conn = PQconnectStartParams(params.keywords(), params.values(), 1);
  if (conn == nullptr) return nullptr;
  // libpq's connect_timeout holds only for a blocking connect.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kConnectSeconds);
  // A connection that is bad from the start fails at the first step. Otherwise libpq's polling
  // begins by waiting for the socket to be writable.
  PostgresPollingStatusType state = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    const short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (state == PGRES_POLLING_FAILED || WaitFor(PQsocket(conn), events, deadline) != Wait::kReady) {
      PQfinish(conn);
      return nullptr;
    }
    state = PQconnectPoll(conn);
  }
  DropNotices(conn);
  return conn;
}

bool Listener::Session() {
  PGconn* conn = Connect();
  if (conn == nullptr) return false;
  bool listening = false;
  // If quoting fails, no LISTEN is sent and the session counts as never having listened.
  if (char* quoted = PQescapeIdentifier(conn, channel_.data(), channel_.size())) {
    PGresult* result = PQexec(conn, ("LISTEN " + std::string(quoted)).c_str());
    listening = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfreemem(quoted);
  }
  if (listening) handlers_.listening();
  while (listening && WaitFor(PQsocket(conn), POLLIN, kNever) == Wait::kReady && PQconsumeInput(conn) != 0 &&
         PQstatus(conn) == CONNECTION_OK) {
    while (PGnotify* notice = PQnotifies(conn)) {
      handlers_.notice(notice->extra);
      PQfreemem(notice);
    }
  }
  PQfinish(conn);
  // Only a session that listened reports lost, so each listening call is followed by at most one
  // lost call.
  if (listening && handlers_.lost) handlers_.lost();
  return listening;
}

}  // namespace velmora::store::postgresql
