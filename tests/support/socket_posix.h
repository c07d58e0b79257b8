// Small helpers of the raw-socket relays of the test support.
#ifndef VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_
#define VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_

#include <netinet/in.h>

#include <cstddef>

namespace velmora::testing {

// The address of `port` on 127.0.0.1 (0: an ephemeral port).
sockaddr_in Loopback(int port);

// Writes all of `data` to the socket `fd`; false when the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_
