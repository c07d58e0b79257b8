// Files and directories: the answers for a node the path resolved to.
#include <utility>

#include "gateway/content_type.h"
#include "gateway/disposition.h"
#include "gateway/exchange.h"
#include "gateway/listing.h"
#include "gateway/respond.h"
#include "gateway/url_path.h"
#include "ipfs/file_reader.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

constexpr const char* kIndexName = "index.html";
// The form of the generated listings: a new form gets a new number, so
// that no cache keeps a page of the old one.
constexpr const char* kListingForm = "DirIndex-1";

// The query's ?filename= and ?download= apply by CID only: on a site, the
// query belongs to the site's own pages.
std::string Disposition(const Exchange& exchange) {
  return exchange.face == Exchange::kSite ? "" : DispositionFromQuery(exchange.query);
}

Response ServeFile(const Exchange& exchange, const ipfs::UnixfsNode& file, const std::string& name, int status) {
  Entity entity;
  entity.status = status;
  entity.etag = "\"" + file.cid.String() + "\"";
  std::optional<std::string> type = ContentTypeByName(name);
  if (!type) {
    auto head = ipfs::ReadFileHead(*exchange.blocks, file, kSniffBytes);
    if (!head.ok()) return ErrorResponse(head.error());
    type = SniffContentType(*head);
  }
  entity.content_type = std::move(*type);
  entity.file = file;
  entity.ranges = status == 200;
  entity.disposition = Disposition(exchange);
  return Respond(exchange, std::move(entity));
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
  if (exchange.face == Exchange::kSite && exchange.segments.empty()) {
    // The site's own rule files are not its content.
    std::erase_if(*entries, [](const ipfs::DirEntry& entry) { return IsSiteFileName(entry.name); });
  }
  Entity entity;
  entity.status = status;
  entity.etag = std::string("\"") + kListingForm + "_CID-" + dir.cid.String() + "\"";
  entity.content_type = "text/html; charset=utf-8";
  entity.bytes =
      DirectoryListing(exchange.base + JoinPath(exchange.segments, true), exchange.segments.empty(), *entries);
  entity.disposition = Disposition(exchange);
  return Respond(exchange, std::move(entity));
}

}  // namespace

Response ServeNode(const Exchange& exchange, const ipfs::UnixfsNode& node, int status) {
  if (node.is_file()) {
    return ServeFile(exchange, node, exchange.segments.empty() ? "" : exchange.segments.back(), status);
  }
  if (!node.is_directory()) return NotFound();
  if (status == 200 && !exchange.trailing_slash) {
    std::string location = exchange.base + JoinPath(exchange.segments, true);
    if (!exchange.query.empty()) location += "?" + exchange.query;
    return Redirect(301, location);
  }
  return ServeDirectory(exchange, node, status);
}

}  // namespace velmora::gateway
