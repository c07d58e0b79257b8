// From what an answer carries to the response a request gets: caching
// headers, the preconditions (304, 412), If-Range and Range (206, 416), and
// gzip where the request takes it.
#ifndef VELMORA_GATEWAY_RESPOND_H_
#define VELMORA_GATEWAY_RESPOND_H_

#include <memory>
#include <optional>
#include <string>

#include "gateway/exchange.h"
#include "gateway/message.h"
#include "ipfs/unixfs_node.h"

namespace velmora::gateway {

// Files up to this size are compressed once and kept (Exchange::gzipped);
// larger ones are compressed as they stream.
inline constexpr std::uint64_t kMaxGzippedFile = 256 * 1024;

// The content of an answer, before the request's conditions, range and
// coding apply: one of a file of the DAG, bytes in memory, or a stream.
struct Entity {
  int status = 200;
  std::string content_type;
  std::string etag;  // strong and quoted; "" for none
  std::optional<ipfs::UnixfsNode> file;
  std::string bytes;             // when there is no file and no stream
  std::unique_ptr<Body> stream;  // of unknown length: never ranged or compressed
  bool ranges = false;           // Range applies (answered with Accept-Ranges)
  std::string disposition;       // Content-Disposition; "" for none
};

// The response to exchange.request for `entity`. Conditions and Range apply
// to 200 answers only (Range to GET only); gzip to whole answers of
// compressible types, with an ETag of its own. Site answers of status 200
// carry Last-Modified when the site's time is known; answers by CID of
// status 200 are immutable, a site's revalidate.
Response Respond(const Exchange& exchange, Entity entity);

// `etag` for the gzip coding of the same representation.
std::string GzipEtag(const std::string& etag);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_RESPOND_H_
