// nginx (Debian's nginx-light) as the load balancer in front of several
// velmora-service processes, set up as scripts/cluster sets it up: every
// request may go to any process, upload parts pass through as they arrive,
// and a process that refuses connections is left alone for a while. It
// runs on a free port of 127.0.0.1 with its configuration and logs in a
// folder of its own, and is stopped when the object goes.
#ifndef VELMORA_TESTS_SUPPORT_NGINX_BALANCER_H_
#define VELMORA_TESTS_SUPPORT_NGINX_BALANCER_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace velmora::testing {

class NginxBalancer {
 public:
  // Starts nginx in front of the processes listening on `ports` of
  // 127.0.0.1; returns once it listens. Throws, with the end of its error
  // log, when it does not start.
  explicit NginxBalancer(const std::vector<int>& ports);
  ~NginxBalancer();
  NginxBalancer(const NginxBalancer&) = delete;
  NginxBalancer& operator=(const NginxBalancer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // The requests it passed on: "METHOD PATH STATUS UPSTREAM" a line, the
  // upstream's address as nginx logs it ("127.0.0.1:PORT", several when
  // it tried more than one).
  std::string AccessLog() const;

 private:
  void WriteConfiguration(const std::vector<int>& ports) const;

  ScratchDir folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_NGINX_BALANCER_H_
