// The trustless answers of the path and subdomain gateways: a block's bytes
// (application/vnd.ipld.raw) or a CARv1 of the DAG at the path's end
// (application/vnd.ipld.car) with the blocks that lead there.
#include <utility>

#include "gateway/car_scope.h"
#include "gateway/disposition.h"
#include "gateway/exchange.h"
#include "gateway/respond.h"
#include "gateway/url_path.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// The bytes first..last of a file of `size` bytes that entity-bytes asks
// for: nullopt when that is no byte at all, which leaves the CAR at the
// file's root block.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ByteSpan(const EntityBytes& bytes, std::uint64_t size) {
  const auto signed_size = static_cast<std::int64_t>(size);
  const auto at = [signed_size](std::int64_t offset) { return offset < 0 ? signed_size + offset : offset; };
  const std::int64_t from = std::max<std::int64_t>(0, at(bytes.from));
  const std::int64_t to = std::min<std::int64_t>(signed_size - 1, bytes.to ? at(*bytes.to) : signed_size - 1);
  if (size == 0 || to < from) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to));
}

const char* ScopeName(DagScope scope) {
  switch (scope) {
    case DagScope::kBlock: return "block";
    case DagScope::kEntity: return "entity";
    case DagScope::kAll: break;
  }
  return "all";
}

}  // namespace

Response ServeTrustless(Exchange& exchange) {
  const Negotiated& asked = exchange.negotiated;
  auto node = ipfs::ResolvePath(*exchange.blocks, exchange.root, exchange.segments, &exchange.trace);
  if (!node.ok()) {
    if (ipfs::IsNoSuchPath(node.error())) return NotFound();
    return ErrorResponse(node.error());
  }
  const ipfs::Cid& cid = node->cid;
  const bool raw = asked.format == Negotiated::kRaw;
  Entity entity;
  entity.disposition =
      ContentDisposition(true, QueryParam(exchange.query, "filename").value_or(cid.String() + (raw ? ".bin" : ".car")));
  if (raw) {
    auto bytes = exchange.blocks->Get(cid);
    if (!bytes.ok()) return ErrorResponse(bytes.error());
    entity.content_type = std::string(kRawType);
    entity.etag = "\"" + cid.String() + ".raw\"";
    entity.bytes = std::move(bytes).value();
    entity.ranges = true;
  } else {
    CarPlan plan{exchange.root, exchange.trace.blocks, cid, asked.scope, std::nullopt};
    plan.path.pop_back();  // the path's end comes with its scope
    std::string tag = cid.String() + ".car";
    if (asked.scope != DagScope::kAll) tag += std::string(".") + ScopeName(asked.scope);
    if (asked.bytes && node->is_file()) {
      const std::uint64_t size = node->file_size();
      if (asked.bytes->from >= 0 && static_cast<std::uint64_t>(asked.bytes->from) >= size && size > 0) {
        return TextResponse(400, "entity-bytes past the end of the file (" + std::to_string(size) + " bytes)");
      }
      plan.range = ByteSpan(*asked.bytes, size);
      if (!plan.range) plan.scope = DagScope::kBlock;
      if (plan.range) tag += "." + std::to_string(plan.range->first) + "-" + std::to_string(plan.range->second);
    }
    entity.content_type = std::string(kCarAnswerType);
    entity.etag = "\"" + tag + "\"";
    entity.stream = std::make_unique<ScopedCarBody>(exchange.blocks, std::move(plan));
  }
  Response response = Respond(exchange, std::move(entity));
  if (asked.by_accept) {
    // The same answer under a URL of its own, for caches that ignore Vary.
    std::string location = exchange.base + PathBelowRoot(exchange) + "?";
    if (!exchange.query.empty()) location += exchange.query + "&";
    response.headers.emplace_back("Content-Location", location + (raw ? "format=raw" : "format=car"));
  }
  return response;
}

}  // namespace velmora::gateway
