// The store seam: every record of the service (users and the hashes of
// their tokens, quotas, sites and their deploy history, upload requests,
// pins, blocks and which committed DAGs reach them) behind one interface,
// with plain values in and out. The service and its tests speak to this
// interface only; store/sqlite/ implements it over one SQLite file.
//
// Each call that changes anything is one transaction: it happens whole or
// not at all, and never interleaves with another call's change. Calls that
// take or walk many blocks (a part, a commit) are one call each, so that an
// implementation over a networked database can make them in few round
// trips. The collector's calls are small steps on purpose, so that it never
// holds other calls up for long.
//
// A site may be served on host names of its own besides its name under the
// site domain: each such domain belongs to one site.
//
// Who holds a block: a committed pin reaches it (recorded at commit from
// the walk of its DAG), or a live upload request uploaded it. A pin is
// held by its user until the user is removed, except a pin that a site's
// deploy adopted: the site's history holds that one, and releases it when
// no kept entry of any site refers to it any more. A block nobody holds is
// garbage for the collector.
//
// Failures carry the texts below, which callers compare; any other failure
// is the database's own: "database unavailable: <cause>" when the database
// cannot be reached (a passing trouble: Unavailable), "database: <cause>"
// otherwise.
//
// Thread safety: every call may be made from several threads at once.
#ifndef VELMORA_STORE_STORE_H_
#define VELMORA_STORE_STORE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"
#include "store/records.h"

namespace velmora::store {

inline constexpr const char* kUnknownUser = "unknown user";
inline constexpr const char* kUserExists = "a user with this email exists";
inline constexpr const char* kUnknownToken = "unknown token";
inline constexpr const char* kLabelTaken = "the user has a token with this label";
inline constexpr const char* kUnknownLabel = "the user has no token with this label";
inline constexpr const char* kSiteTaken = "site name taken";
inline constexpr const char* kNotYourSite = "site not found";
inline constexpr const char* kRootNotPinned = "root is not a committed pin of this user";
inline constexpr const char* kNoEarlierRoot = "the site's history holds no earlier root";
inline constexpr const char* kRootNotInHistory = "root is not in the site's kept history";
inline constexpr const char* kAlreadyAtRoot = "the site is at this root already";
inline constexpr const char* kDomainTaken = "the domain belongs to another site";
inline constexpr const char* kUnknownDomain = "the site has no such domain";
inline constexpr const char* kUnknownRequest = "unknown request id";
inline constexpr const char* kRequestCommitted = "request already committed";
inline constexpr const char* kQuotaExceeded = "quota exceeded";
// The file system (or a limit on file sizes) refused to take more bytes;
// the change was not made.
inline constexpr const char* kOutOfSpace = "out of space";
// Another process holds the collector's turn.
inline constexpr const char* kCollectorBusy = "the collector is running in another process";

inline constexpr std::string_view kUnavailable = ipfs::BlockSource::kUnavailable;
// Whether `error` says that the database could not be reached, or the
// connection to it broke: the same call may succeed later.
using ipfs::Unavailable;

// Held by one collection at a time among every process on one store; let
// go when destroyed.
class CollectorTurn {
 public:
  virtual ~CollectorTurn() = default;
};

// Blocks are read through the BlockSource face: Get gives a stored block's
// bytes, Error(kNotFound) for any other CID.
class Store : public ipfs::BlockSource {
 public:
  // Accounts. E-mail addresses, names and labels arrive checked
  // (store/names.h); a token arrives as its hash (store/secrets.h), never
  // as itself. Users are found by e-mail without regard to ASCII case.

  // Creates the user with its first token and returns the token's label
  // (made as for AddToken without a label); Error(kUserExists) when the
  // e-mail is taken.
  virtual base::Result<std::string> AddUser(const std::string& email, const std::string& name,
                                            const std::string& token_hash) = 0;
  // Gives the user a further token labelled `label` and returns the label;
  // without a label, the day's date and the first free counter
  // ("2025-03-01-1"). Error(kLabelTaken) for a label the user has.
  virtual base::Result<std::string> AddToken(const std::string& email, const std::string& token_hash,
                                             const std::string& label) = 0;
  // The user's tokens, oldest first.
  virtual base::Result<std::vector<TokenInfo>> ListTokens(const std::string& email) = 0;
  // Ends the token at once; Error(kUnknownLabel) when the user has none so labelled.
  virtual base::Status RevokeToken(const std::string& email, const std::string& label) = 0;
  // Removes the user with its tokens, sites (and their history), upload
  // requests and pins; the blocks they held are left to the collector.
  virtual base::Result<RemovedUser> RemoveUser(const std::string& email) = 0;
  virtual base::Result<User> FindUser(const std::string& email) = 0;
  // Every user with its use, by e-mail.
  virtual base::Result<std::vector<UserUsage>> ListUsers() = 0;
  // Sets the user's own quota in bytes; nothing: the service's default.
  virtual base::Status SetQuota(const std::string& email, std::optional<std::int64_t> bytes) = 0;
  // The owner of the token of that hash; Error(kUnknownToken) for any other.
  virtual base::Result<TokenOwner> UserByTokenHash(std::string_view token_hash) = 0;
  // Records that the token of that hash was used at `time`.
  virtual base::Status TouchToken(std::string_view token_hash, std::int64_t time) = 0;

  // Sites. Names arrive checked (store/names.h). A site's history keeps
  // its newest `keep` entries (at least 1); a change that adds an entry
  // drops the older ones and releases the pins only they held.

  // Creates a site owned by the user of `email` and returns its id.
  virtual base::Result<std::string> AddSite(const std::string& email, const std::string& name) = 0;
  // Removes the site with its history and domains (Error(kNotYourSite)
  // when there is no such site).
  virtual base::Status RemoveSite(const std::string& name) = 0;
  // Every site, by name, with its domains.
  virtual base::Result<std::vector<Site>> ListSites() = 0;
  // The sites of one user, by name.
  virtual base::Result<std::vector<Site>> SitesOf(const std::string& uid) = 0;
  // Makes `root` the current root of the site `site_id` and records the
  // deploy, adopting the user's newest pin of `root` that no site has
  // adopted yet (else its newest pin of `root`): only when the site is the
  // user's (else kNotYourSite) and `root` is a committed pin of the same
  // user (else kRootNotPinned).
  virtual base::Status Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                              const std::string& project, int keep) = 0;
  // Points the site named `name` back at the root and project record of an
  // earlier entry of its history: the newest entry holding `root`, or
  // without `root` ("") the newest entry whose root differs from the
  // current one. Records it as a new entry and returns that entry. Fails
  // with kNotYourSite, kRootNotInHistory, kAlreadyAtRoot or kNoEarlierRoot.
  virtual base::Result<HistoryEntry> Rollback(const std::string& name, const std::string& root, int keep) = 0;
  // The history of the site named `name`, newest first; Error(kNotYourSite)
  // when there is no such site.
  virtual base::Result<std::vector<HistoryEntry>> History(const std::string& name) = 0;
  // What the site named `name` serves; nothing when there is no such site
  // or it has not been deployed yet.
  virtual base::Result<std::optional<Deployed>> DeployedSite(const std::string& name) = 0;

  // Domains. A host name arrives checked and in lower case, without a port
  // or a final dot.

  // Serves the site named `name` on `host` too; nothing changes when it is
  // served there already. Fails with kNotYourSite, or kDomainTaken when
  // another site has `host`.
  virtual base::Status AddDomain(const std::string& name, const std::string& host) = 0;
  // Stops serving the site named `name` on `host`. Fails with kNotYourSite,
  // or kUnknownDomain when the site does not have `host`.
  virtual base::Status RemoveDomain(const std::string& name, const std::string& host) = 0;
  // The name of the site that has `host`; nothing when no site has it.
  virtual base::Result<std::optional<std::string>> SiteOfDomain(const std::string& host) = 0;

  // Uploads and pins.

  // Opens a request of the user for the DAG `root`; returns its fresh id.
  virtual base::Result<std::string> OpenRequest(const std::string& uid, const std::string& name,
                                                const std::string& root) = 0;
  // The request of that id; Error(kUnknownRequest) when there is none.
  virtual base::Result<UploadRequest> FindRequest(const std::string& id) = 0;
  // Stores the blocks of one part of the request `request_id` and records
  // that the request holds them. Fails with kUnknownRequest,
  // kRequestCommitted, or kQuotaExceeded when the bytes of the distinct
  // blocks the user would then hold pass the user's quota (or, when the
  // user has none, `default_quota`, if any).
  virtual base::Status PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks,
                               std::optional<std::int64_t> default_quota) = 0;
  // Walks the request's DAG from its root (dag-pb links, HAMT shards
  // included), counting only blocks this request uploaded or the same
  // user's committed pins reach: when one is missing, names it; else
  // records the pin with every block it reaches, and drops the request's
  // hold on its blocks (those the DAG does not reach go at once). A second
  // commit of a committed request records nothing more and succeeds.
  virtual base::Result<CommitOutcome> Commit(const std::string& request_id) = 0;
  // The user's committed pins, newest first.
  virtual base::Result<std::vector<Pin>> PinsOf(const std::string& uid) = 0;
  // Whether any user has a committed pin of `root`.
  virtual base::Result<bool> IsPinnedRoot(const std::string& root) = 0;
  // Whether some committed pin reaches the block `cid`.
  virtual base::Result<bool> IsReached(const ipfs::Cid& cid) = 0;

  // The collector's steps.

  // The collector's turn, for as long as the returned object lives;
  // Error(kCollectorBusy) while another process holds it.
  virtual base::Result<std::unique_ptr<CollectorTurn>> TakeCollectorTurn() = 0;

  // Keeps the newest `keep` entries of every site's history.
  virtual base::Result<Trimmed> TrimHistories(int keep) = 0;
  // Removes the upload requests not committed whose last part (or opening,
  // before any part) is older than `before`; returns how many.
  virtual base::Result<std::int64_t> ExpireRequests(std::int64_t before) = 0;
  // Looks at up to `batch` blocks after the cursor `after` ("" for the
  // first batch) and deletes those nobody holds.
  virtual base::Result<CollectedBatch> CollectBlocks(const std::string& after, int batch) = 0;
  // Gives up to `max_bytes` of the space freed by deleted blocks back to
  // the file system; returns whether some is left to give back.
  virtual base::Result<bool> ReturnSpace(std::int64_t max_bytes) = 0;

  // The whole store.

  // A number that changes whenever the stored records may have changed,
  // through this store or another process: what was read before is still
  // current while it stays the same.
  virtual std::uint64_t Generation() = 0;
  // Fails when the database does not answer.
  virtual base::Status Ping() = 0;
  virtual base::Result<StoreStats> Stats() = 0;
  // Problems found by a full check of the stored records (the database's
  // own structure, and every committed pin's blocks being stored); empty
  // when there are none.
  virtual base::Result<std::vector<std::string>> Check() = 0;
  // Writes a consistent copy of the whole store to `file`, which a store
  // opened on it serves as it was; `file` is replaced whole or not at all.
  virtual base::Status Backup(const std::filesystem::path& file) = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_H_
