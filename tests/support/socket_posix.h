// Small helpers of the raw-socket relays of the test support, and of the
// tests that need a socket in a folder.
#ifndef VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_
#define VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace velmora::testing {

// The address of `port` on 127.0.0.1 (0: an ephemeral port).
sockaddr_in Loopback(int port);

// A port of 127.0.0.1 that was free a moment ago, for a server that must be
// told its port before it starts; it may be taken before the server binds
// it, so the caller tries again then. Throws when none is free.
int FreeLoopbackPort();

// Writes all of `data` to the socket `fd`; false when the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size);

// Leaves a Unix socket at `path` (bound, then closed: the name stays), as a
// folder being published may hold one. False when it cannot be made.
bool MakeUnixSocket(const std::string& path);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SOCKET_POSIX_H_
