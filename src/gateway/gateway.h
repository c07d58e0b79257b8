// Serving stored UnixFS DAGs over HTTP, as the public IPFS gateways and the
// static site hosts do: sites on their own hosts at their current root,
// blocks of committed DAGs by CID on the path and subdomain gateways, with
// the trustless raw and CAR answers there.
//
// The server asks Match whether a request is the gateway's; when it is, it
// calls Serve and sends the response, pulling the body piece by piece.
// Every answer carries "X-Content-Type-Options: nosniff"; answers by CID
// carry CORS headers, X-Ipfs-Path and X-Ipfs-Roots; a site's carry the
// headers its _headers file sets for the path.
//
// A Gateway may serve from several threads at once: what it keeps (the
// rule files of roots, small files in gzip) is guarded inside. The block
// source and the catalog must outlive it and every body it returned.
#ifndef VELMORA_GATEWAY_GATEWAY_H_
#define VELMORA_GATEWAY_GATEWAY_H_

#include <optional>
#include <string>

#include "gateway/catalog.h"
#include "gateway/gzipped_files.h"
#include "gateway/host_route.h"
#include "gateway/identity_blocks.h"
#include "gateway/message.h"
#include "gateway/site_files.h"
#include "ipfs/block_cache.h"
#include "ipfs/block_source.h"

namespace velmora::gateway {

struct Exchange;

class Gateway {
 public:
  Gateway(const ipfs::BlockSource* blocks, const Catalog* catalog, std::string site_domain);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // The route of `request`, nullopt when it is not the gateway's. Asks the
  // catalog for a site's own domain when the Host is not under the site
  // domain.
  std::optional<Route> Match(const Request& request) const;

  // The answer to `request` on `route`. Never fails: a broken store gives a
  // 500 whose body names the cause.
  Response Serve(const Route& route, const Request& request) const;

 private:
  // The answer before the face's own headers: fills `exchange` as far as
  // the request gets.
  Response Answer(const Route& route, const Request& request, Exchange* exchange) const;

  IdentityBlocks blocks_;
  const Catalog* catalog_;
  std::string site_domain_;
  GzippedFiles gzipped_files_;
  ipfs::BlockCache gzipped_;  // gzipped_files_, kept
  SiteFilesCache site_files_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_GATEWAY_H_
