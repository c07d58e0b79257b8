// The pages of the admin listener, which `serve` answers on its own address
// (not public by default): GET /healthz, 200 "ok" when the store answers
// and 503 otherwise, and GET /metrics in the Prometheus text format.
#ifndef VELMORA_SERVICE_ADMIN_PAGES_H_
#define VELMORA_SERVICE_ADMIN_PAGES_H_

#include "server/http_server.h"
#include "service/metrics.h"
#include "store/store.h"

namespace velmora::service {

// Both must outlive the AdminPages. Handle may run on several threads at once.
class AdminPages {
 public:
  AdminPages(store::Store& store, const Metrics& metrics) : store_(store), metrics_(metrics) {}

  void Handle(const server::Request& req, server::Response& res) const;

 private:
  store::Store& store_;
  const Metrics& metrics_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_ADMIN_PAGES_H_
