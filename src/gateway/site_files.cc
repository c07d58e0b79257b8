/*
 * Reads a root's _redirects and headers files, parses them, and keeps the results per root. Each
 * file is read up to its limit plus one byte, so an oversized file reaches the parser longer than
 * the limit and is rejected there. A parse failure is stored inside SiteFiles rather than failing
 * the read, so it surfaces only when a request needs the rules. The cache hands out shared
 * pointers and empties itself wholly when full.
 */
#include "gateway/site_files.h"

#include <optional>
#include <string>
#include <utility>

#include "ipfs/file_reader.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// Roots kept: many more than the sites one service holds at once.
constexpr std::size_t kMaxKeptRoots = 1024;

// The first `limit` bytes of the file `name` at the root; nullopt when
// there is no such file.
base::Result<std::optional<std::string>> ReadRootFile(const ipfs::BlockSource& blocks, const ipfs::Cid& root,
                                                      std::string_view name, std::uint64_t limit) {
  // Only a direct child of the root is looked up.
  auto file = ipfs::ResolvePath(blocks, root, {std::string(name)});
  if (!file.ok()) {
    if (ipfs::IsNoSuchPath(file.error())) return std::optional<std::string>();
    return file.error();
  }
  // A directory of that name counts as no file.
  if (!file->is_file()) return std::optional<std::string>();
  auto text = ipfs::ReadFileHead(blocks, *file, limit);
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace

bool IsSiteFileName(std::string_view name) { return name == kRedirectsFile || name == kHeadersFile; }

bool IsSiteFile(const std::vector<std::string>& segments) {
  return segments.size() == 1 && IsSiteFileName(segments[0]);
}

base::Result<SiteFiles> ReadSiteFiles(const ipfs::BlockSource& blocks, const ipfs::Cid& root) {
  SiteFiles files;
  // With a limit of 65536, at most 65537 bytes are read; a file that long fails the parser's size
  // check.
  auto redirects = ReadRootFile(blocks, root, kRedirectsFile, kMaxRedirectsSize + 1);
  if (!redirects.ok()) return redirects.error();
  // A parse error is kept in files.redirects, not returned.
  if (*redirects) files.redirects = ParseRedirects(**redirects);
  auto headers = ReadRootFile(blocks, root, kHeadersFile, kMaxHeadersSize + 1);
  if (!headers.ok()) return headers.error();
  if (*headers) files.headers = ParseSiteHeaders(**headers);
  return files;
}

// The same read and parse as ReadSiteFiles, reporting only whether the file is acceptable; an
// absent file passes.
base::Status CheckRedirectsFile(const ipfs::BlockSource& blocks, const ipfs::Cid& root) {
  auto text = ReadRootFile(blocks, root, kRedirectsFile, kMaxRedirectsSize + 1);
  if (!text.ok()) return text.error();
  if (!*text) return base::OkStatus();
  auto rules = ParseRedirects(**text);
  if (!rules.ok()) return rules.error();
  return base::OkStatus();
}

base::Result<std::shared_ptr<const SiteFiles>> SiteFilesCache::Get(const ipfs::BlockSource& blocks,
                                                                   const ipfs::Cid& root) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = kept_.find(root);
    if (found != kept_.end()) return found->second;
  }
  // Read outside the lock; two threads that miss the same root both read it.
  auto files = ReadSiteFiles(blocks, root);
  if (!files.ok()) return files.error();
  auto shared = std::make_shared<const SiteFiles>(std::move(files).value());
  std::lock_guard<std::mutex> lock(mu_);
  // The whole map is dropped at once: the 1025th distinct root empties it, and it then holds only
  // that root.
  if (kept_.size() >= kMaxKeptRoots) kept_.clear();
  // When two threads read the same root, the later insert replaces the earlier entry; each caller
  // keeps its own pointer.
  kept_.insert_or_assign(root, shared);
  return shared;
}

}  // namespace velmora::gateway
