// Serving stored UnixFS DAGs over HTTP, as the public IPFS gateways do:
// sites on their own hosts at their current root, roots by CID on the path
// and subdomain gateways, with the trustless raw and CAR answers there.
//
// The server asks Match whether a request is the gateway's; when it is, it
// calls Serve and sends the response, pulling the body piece by piece.
// Every answer carries "X-Content-Type-Options: nosniff".
//
// A Gateway is immutable after construction and may serve from several
// threads at once; the block source and the catalog must outlive it and
// every body it returned.
#ifndef VELMORA_GATEWAY_GATEWAY_H_
#define VELMORA_GATEWAY_GATEWAY_H_

#include <optional>
#include <string>

#include "gateway/catalog.h"
#include "gateway/host_route.h"
#include "gateway/message.h"
#include "ipfs/block_source.h"

namespace velmora::gateway {

class Gateway {
 public:
  Gateway(const ipfs::BlockSource* blocks, const Catalog* catalog, std::string site_domain);

  // The route of `request`, nullopt when it is not the gateway's.
  std::optional<Route> Match(const Request& request) const;

  // The answer to `request` on `route`. Never fails: a broken store gives a
  // 500 whose body names the cause.
  Response Serve(const Route& route, const Request& request) const;

 private:
  const ipfs::BlockSource* blocks_;
  const Catalog* catalog_;
  std::string site_domain_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_GATEWAY_H_
