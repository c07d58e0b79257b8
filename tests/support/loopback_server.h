// Starting a cpp-httplib server of the test support on 127.0.0.1.
#ifndef VELMORA_TESTS_SUPPORT_LOOPBACK_SERVER_H_
#define VELMORA_TESTS_SUPPORT_LOOPBACK_SERVER_H_

#include <thread>

namespace httplib {
class Server;
}

namespace velmora::testing {

// Binds `server` to an ephemeral port of 127.0.0.1, runs its accept loop on
// `*thread` and returns the port once the loop runs: httplib's stop() does
// nothing before that, so a server stopped at once would never end. Throws
// std::runtime_error naming `what` when it cannot bind.
int StartOnLoopback(httplib::Server& server, std::thread* thread, const char* what);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_LOOPBACK_SERVER_H_
