// The store seam: every record of the service (users and the hashes of
// their tokens, sites and their deploy history, upload requests, pins and
// blocks) behind one interface, with plain values in and out. The service
// and its tests speak to this interface only; store/sqlite/ implements it
// over one SQLite file.
//
// Each call that changes anything is one transaction: it happens whole or
// not at all, and never interleaves with another call's change. Calls that
// take or walk many blocks (a part, a commit) are one call each, so that an
// implementation over a networked database can make them in few round trips.
//
// Failures carry the texts below, which callers compare; any other failure
// is the database's own ("database: <cause>").
//
// Thread safety: every call may be made from several threads at once.
#ifndef VELMORA_STORE_STORE_H_
#define VELMORA_STORE_STORE_H_

#include <cstdint>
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
inline constexpr const char* kSiteTaken = "site name taken";
inline constexpr const char* kNotYourSite = "site not found";
inline constexpr const char* kRootNotPinned = "root is not a committed pin of this user";
inline constexpr const char* kUnknownRequest = "unknown request id";

// Blocks are read through the BlockSource face: Get gives a stored block's
// bytes, Error(kNotFound) for any other CID.
class Store : public ipfs::BlockSource {
 public:
  // Accounts. E-mail addresses and names arrive checked (store/names.h);
  // a token arrives as its hash (store/secrets.h), never as itself.

  // Creates the user with its first token; Error(kUserExists) when the
  // e-mail is taken.
  virtual base::Status AddUser(const std::string& email, const std::string& name, const std::string& token_hash) = 0;
  // Gives the user a further token.
  virtual base::Status AddToken(const std::string& email, const std::string& token_hash) = 0;
  virtual base::Result<User> FindUser(const std::string& email) = 0;
  // Every user, by e-mail.
  virtual base::Result<std::vector<User>> ListUsers() = 0;
  // The owner of the token of that hash; Error(kUnknownToken) for any other.
  virtual base::Result<User> UserByTokenHash(std::string_view token_hash) = 0;

  // Sites. Names arrive checked (store/names.h).

  // Creates a site owned by the user of `email` and returns its id.
  virtual base::Result<std::string> AddSite(const std::string& email, const std::string& name) = 0;
  // Every site, by name.
  virtual base::Result<std::vector<Site>> ListSites() = 0;
  // The sites of one user, by name.
  virtual base::Result<std::vector<Site>> SitesOf(const std::string& uid) = 0;
  // Makes `root` the current root of the site `site_id` and records the
  // deploy: only when the site is the user's (else kNotYourSite) and `root`
  // is a committed pin of the same user (else kRootNotPinned).
  virtual base::Status Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                              const std::string& project) = 0;
  // The deploys of the site named `name`, newest first; Error(kNotYourSite)
  // when there is no such site.
  virtual base::Result<std::vector<HistoryEntry>> History(const std::string& name) = 0;
  // The current root of the site named `name`; nothing when there is no
  // such site or it has not been deployed yet.
  virtual base::Result<std::optional<Deployed>> DeployedSite(const std::string& name) = 0;

  // Uploads and pins.

  // Opens a request of the user for the DAG `root`; returns its fresh id.
  virtual base::Result<std::string> OpenRequest(const std::string& uid, const std::string& name,
                                                const std::string& root) = 0;
  // The request of that id; Error(kUnknownRequest) when there is none.
  virtual base::Result<UploadRequest> FindRequest(const std::string& id) = 0;
  // Stores the blocks of one part of the request `request_id`; blocks
  // already stored stay as they are.
  virtual base::Status PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks) = 0;
  // Walks the request's DAG from its root (dag-pb links, HAMT shards
  // included): when a block is missing, names it; else records the pin. A
  // second commit of a committed request records nothing more.
  virtual base::Result<CommitOutcome> Commit(const std::string& request_id) = 0;
  // The user's committed pins, newest first.
  virtual base::Result<std::vector<Pin>> PinsOf(const std::string& uid) = 0;
  // Whether any user has a committed pin of `root`.
  virtual base::Result<bool> IsPinnedRoot(const std::string& root) = 0;

  // The whole store.

  // A number that changes whenever a change made through this store is
  // committed: what was read before is still current while it stays the same.
  virtual std::uint64_t Generation() = 0;
  virtual base::Result<StoreStats> Stats() = 0;
  // Problems found by a full check of the stored records (the database's
  // own structure, and every committed pin's blocks being stored); empty
  // when there are none.
  virtual base::Result<std::vector<std::string>> Check() = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_H_
