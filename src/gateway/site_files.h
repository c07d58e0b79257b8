// The two files at a site's root that steer its answers rather than being
// served: _redirects and _headers. A root never changes under its CID, so
// what was read from one is kept.
#ifndef VELMORA_GATEWAY_SITE_FILES_H_
#define VELMORA_GATEWAY_SITE_FILES_H_

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "gateway/redirects.h"
#include "gateway/site_headers.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::gateway {

inline constexpr std::string_view kRedirectsFile = "_redirects";
inline constexpr std::string_view kHeadersFile = "_headers";

// Whether the decoded path `segments` names one of the two files.
bool IsSiteFile(const std::vector<std::string>& segments);
// Whether a root directory's entry `name` is one of them.
bool IsSiteFileName(std::string_view name);

struct SiteFiles {
  // The rules of _redirects, or the error that says which line is wrong
  // (answered 500 where the rules are needed). None without the file.
  base::Result<std::vector<RedirectRule>> redirects = std::vector<RedirectRule>{};
  std::vector<HeaderRule> headers;  // none without the file
};

// Reads both files of `root`. Fails only when the store does.
base::Result<SiteFiles> ReadSiteFiles(const ipfs::BlockSource& blocks, const ipfs::Cid& root);

// Whether the _redirects file of `root` parses: OK without one, else the
// parser's "_redirects: line N: <reason>". What a deploy checks before it
// makes `root` a site's root.
base::Status CheckRedirectsFile(const ipfs::BlockSource& blocks, const ipfs::Cid& root);

// The files of recently served roots, kept. Safe to call from several
// threads at once.
class SiteFilesCache {
 public:
  base::Result<std::shared_ptr<const SiteFiles>> Get(const ipfs::BlockSource& blocks, const ipfs::Cid& root) const;

 private:
  mutable std::mutex mu_;  // guards kept_
  mutable std::unordered_map<ipfs::Cid, std::shared_ptr<const SiteFiles>, ipfs::CidHash> kept_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_SITE_FILES_H_
