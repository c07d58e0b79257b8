// The trustless answers of the path and subdomain gateways: a block's bytes
// (application/vnd.ipld.raw) or a CARv1 of the DAG below the path
// (application/vnd.ipld.car).
#include <utility>

#include "gateway/bodies.h"
#include "gateway/conditional.h"
#include "gateway/exchange.h"
#include "gateway/url_path.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

constexpr std::string_view kRawType = "application/vnd.ipld.raw";
constexpr std::string_view kCarType = "application/vnd.ipld.car";

enum class Format { kNone, kRaw, kCar, kUnknown };

Format Asked(const Exchange& exchange) {
  if (auto format = QueryParam(exchange.query, "format")) {
    if (*format == "raw") return Format::kRaw;
    if (*format == "car") return Format::kCar;
    return Format::kUnknown;
  }
  const std::string accept = exchange.request->Header("Accept");
  if (accept.find(kRawType) != std::string::npos) return Format::kRaw;
  if (accept.find(kCarType) != std::string::npos) return Format::kCar;
  return Format::kNone;
}

}  // namespace

std::optional<Response> ServeTrustless(const Exchange& exchange) {
  const Format format = Asked(exchange);
  if (format == Format::kNone) return std::nullopt;
  if (format == Format::kUnknown) return TextResponse(400, "unsupported format");
  auto node = ipfs::ResolvePath(*exchange.blocks, exchange.root, exchange.segments);
  if (!node.ok()) {
    if (ipfs::IsNoSuchPath(node.error())) return NotFound();
    return ErrorResponse(node.error());
  }
  const ipfs::Cid& cid = node->cid;
  const bool raw = format == Format::kRaw;
  Response response;
  const std::string etag = "\"" + cid.String() + (raw ? ".raw\"" : ".car\"");
  response.headers.emplace_back("ETag", etag);
  response.headers.emplace_back("Cache-Control", kImmutableCacheControl);
  if (EtagMatches(exchange.request->Header("If-None-Match"), etag)) {
    response.status = 304;
    return response;
  }
  response.headers.emplace_back("Content-Type", raw ? std::string(kRawType) : std::string(kCarType) + "; version=1");
  response.headers.emplace_back("Content-Disposition",
                                "attachment; filename=\"" + cid.String() + (raw ? ".bin\"" : ".car\""));
  if (raw) {
    auto bytes = exchange.blocks->Get(cid);
    if (!bytes.ok()) return ErrorResponse(bytes.error());
    response.content_length = bytes->size();
    response.body = std::make_unique<StringBody>(std::move(bytes).value());
  } else {
    response.body = std::make_unique<CarBody>(exchange.blocks, cid);
  }
  return response;
}

}  // namespace velmora::gateway
