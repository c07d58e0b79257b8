// Files and directories: the answers for a node the path resolved to.
#include <utility>

#include "gateway/bodies.h"
#include "gateway/conditional.h"
#include "gateway/content_type.h"
#include "gateway/exchange.h"
#include "gateway/listing.h"
#include "gateway/url_path.h"
#include "ipfs/file_reader.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

constexpr const char* kIndexName = "index.html";

std::string ContentRange(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

void AddCaching(const Exchange& exchange, const std::string& etag, Response* response) {
  response->headers.emplace_back("ETag", etag);
  if (exchange.immutable) response->headers.emplace_back("Cache-Control", kImmutableCacheControl);
}

Response ServeFile(const Exchange& exchange, const ipfs::UnixfsNode& file, const std::string& name, int status) {
  Response response;
  response.status = status;
  const std::string etag = "\"" + file.cid.String() + "\"";
  AddCaching(exchange, etag, &response);
  if (status == 200 && EtagMatches(exchange.request->Header("If-None-Match"), etag)) {
    response.status = 304;
    return response;
  }
  std::optional<std::string> type = ContentTypeByName(name);
  if (!type) {
    auto head = ipfs::ReadFileHead(*exchange.blocks, file, kSniffBytes);
    if (!head.ok()) return ErrorResponse(head.error());
    type = SniffContentType(*head);
  }
  response.headers.emplace_back("Content-Type", *type);
  const std::uint64_t size = file.file_size();
  std::uint64_t offset = 0;
  std::uint64_t length = size;
  if (status == 200) {
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const RangeRequest range = ParseRange(exchange.request->Header("Range"), size);
    if (range.kind == RangeRequest::kUnsatisfiable) {
      response.status = 416;
      response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      response.content_length = 0;
      return response;
    }
    if (range.kind == RangeRequest::kPartial) {
      response.status = 206;
      response.headers.emplace_back("Content-Range", ContentRange(range.first, range.last, size));
      offset = range.first;
      length = range.last - range.first + 1;
    }
  }
  response.content_length = length;
  response.body = std::make_unique<FileBody>(exchange.blocks, file, offset, length);
  return response;
}

Response ServeDirectory(const Exchange& exchange, const ipfs::UnixfsNode& dir, int status) {
  auto index = ipfs::LookupChild(*exchange.blocks, dir, kIndexName);
  if (index.ok()) {
    auto node = ipfs::LoadNode(*exchange.blocks, *index);
    if (!node.ok()) return ErrorResponse(node.error());
    if (node->is_file()) return ServeFile(exchange, *node, kIndexName, status);
  } else if (index.error().message() != ipfs::kErrNoSuchName) {
    return ErrorResponse(index.error());
  }
  auto entries = ipfs::ListDirectory(*exchange.blocks, dir);
  if (!entries.ok()) return ErrorResponse(entries.error());
  const std::string page =
      DirectoryListing(exchange.base + JoinPath(exchange.segments, true), exchange.segments.empty(), *entries);
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  response.content_length = page.size();
  response.body = std::make_unique<StringBody>(page);
  return response;
}

}  // namespace

Response ServeNode(const Exchange& exchange, const ipfs::UnixfsNode& node, int status) {
  if (node.is_file()) {
    return ServeFile(exchange, node, exchange.segments.empty() ? "" : exchange.segments.back(), status);
  }
  if (!node.is_directory()) return NotFound();
  if (status == 200 && !exchange.trailing_slash) {
    Response response;
    response.status = 301;
    std::string location = exchange.base + JoinPath(exchange.segments, true);
    if (!exchange.query.empty()) location += "?" + exchange.query;
    response.headers.emplace_back("Location", location);
    response.content_length = 0;
    return response;
  }
  return ServeDirectory(exchange, node, status);
}

}  // namespace velmora::gateway
