// The store over one PostgreSQL database, which several service processes,
// on one machine or many, share. Its methods are spread over one file per
// kind of record (accounts.cc, sites.cc, domains.cc, uploads.cc, reads.cc,
// collect.cc, transfer.cc); each change is one transaction on a connection of the pool.
//
// Processes run side by side, so what SQLite's one writer gave for free is
// taken with row locks here: a site's row while its history changes, an
// upload request's row while a part or the commit lands (FOR SHARE, FOR
// UPDATE), a pin's row while a deploy adopts it or a trim releases it, a
// block's row while a part or a commit comes to hold it; the collector
// deletes only blocks it could lock at once (SKIP LOCKED) and checks who
// holds them in a statement that follows the lock, so it never deletes a
// block that a transaction running beside it is about to hold. A
// transaction that deadlocks anyway is run again.
//
// Caches in every process are told apart by change notices: a change to
// accounts, sites or pins sends one on kChangesChannel in its transaction,
// and Generation moves when this process changes something or a notice
// arrives. While the listener has no connection (the database away), the
// generation moves at every call, so that nothing kept is trusted.
//
// Thread safety: every method may be called from several threads at once.
#ifndef VELMORA_STORE_POSTGRESQL_POSTGRESQL_STORE_H_
#define VELMORA_STORE_POSTGRESQL_POSTGRESQL_STORE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/postgresql/listener.h"
#include "store/postgresql/pool.h"
#include "store/store.h"
#include "store/transfer.h"

namespace velmora::store::postgresql {

inline constexpr const char* kChangesChannel = "velmora_changes";

// The collector's turn among all processes on one database.
inline constexpr std::int64_t kCollectorLock = 0x76656c6d6f726102;  // "velmora" 02

class PostgresStore final : public Store {
 public:
  struct Options {
    std::size_t connections = 4;  // at most this many at once
    bool listen = false;          // follow other processes' changes (serve)
  };

  // Connects to the database of `conninfo` (as Connection::Open takes it)
  // and checks that its schema is this program's (CheckSchema's texts).
  static base::Result<std::unique_ptr<PostgresStore>> Open(const std::string& conninfo, const Options& options);

  base::Result<std::string> AddUser(const std::string& email, const std::string& name,
                                    const std::string& token_hash) override;
  base::Result<std::string> AddToken(const std::string& email, const std::string& token_hash,
                                     const std::string& label) override;
  base::Result<std::vector<TokenInfo>> ListTokens(const std::string& email) override;
  base::Status RevokeToken(const std::string& email, const std::string& label) override;
  base::Result<RemovedUser> RemoveUser(const std::string& email) override;
  base::Result<User> FindUser(const std::string& email) override;
  base::Result<std::vector<UserUsage>> ListUsers() override;
  base::Status SetQuota(const std::string& email, std::optional<std::int64_t> bytes) override;
  base::Result<TokenOwner> UserByTokenHash(std::string_view token_hash) override;
  base::Status TouchToken(std::string_view token_hash, std::int64_t time) override;

  base::Result<std::string> AddSite(const std::string& email, const std::string& name) override;
  base::Status RemoveSite(const std::string& name) override;
  base::Result<std::vector<Site>> ListSites() override;
  base::Result<std::vector<Site>> SitesOf(const std::string& uid) override;
  base::Status Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                      const std::string& project, int keep) override;
  base::Result<HistoryEntry> Rollback(const std::string& name, const std::string& root, int keep) override;
  base::Result<std::vector<HistoryEntry>> History(const std::string& name) override;
  base::Result<std::optional<Deployed>> DeployedSite(const std::string& name) override;

  base::Status AddDomain(const std::string& name, const std::string& host) override;
  base::Status RemoveDomain(const std::string& name, const std::string& host) override;
  base::Result<std::optional<std::string>> SiteOfDomain(const std::string& host) override;

  base::Result<std::string> OpenRequest(const std::string& uid, const std::string& name,
                                        const std::string& root) override;
  base::Result<UploadRequest> FindRequest(const std::string& id) override;
  base::Status PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks,
                       std::optional<std::int64_t> default_quota) override;
  base::Result<CommitOutcome> Commit(const std::string& request_id) override;
  base::Result<std::vector<Pin>> PinsOf(const std::string& uid) override;
  base::Result<bool> IsPinnedRoot(const std::string& root) override;
  base::Result<bool> IsReached(const ipfs::Cid& cid) override;

  base::Result<std::unique_ptr<CollectorTurn>> TakeCollectorTurn() override;
  base::Result<Trimmed> TrimHistories(int keep) override;
  base::Result<std::int64_t> ExpireRequests(std::int64_t before) override;
  base::Result<CollectedBatch> CollectBlocks(const std::string& after, int batch) override;
  base::Result<bool> ReturnSpace(std::int64_t max_bytes) override;

  base::Result<std::string> Get(const ipfs::Cid& cid) const override;
  std::uint64_t Generation() override;
  base::Status Ping() override;
  base::Result<StoreStats> Stats() override;
  base::Result<std::vector<std::string>> Check() override;
  base::Status Backup(const std::filesystem::path& file) override;

  // Fills this store, which must hold no record yet, in one transaction:
  // `feed` hands every record over through the sink it is given. Fails
  // with kNotEmpty, changing nothing, when the database holds records.
  base::Status Import(const std::function<base::Status(RecordSink&)>& feed);

 private:
  using Work = std::function<base::Status(Connection&)>;

  PostgresStore(std::string conninfo, std::unique_ptr<Pool> pool);

  // Runs `work` in one transaction; again, from the start, when it failed
  // on a deadlock or a serialization failure. With `notify`, the change is
  // announced to every process's caches as it commits.
  base::Status Write(const Work& work, bool notify = false) const;
  // Runs `work` in one read-only transaction that sees one snapshot.
  base::Status Read(const Work& work) const;
  // Runs `work`, one statement, outside any transaction.
  base::Status Query(const Work& work) const;

  const std::string conninfo_;
  std::unique_ptr<Pool> pool_;
  // Moves with each change this process makes and each notice it receives.
  mutable std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> listening_{false};  // the listener is connected and listens
  std::unique_ptr<Listener> listener_;  // last: its thread uses the members above
};

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_POSTGRESQL_STORE_H_
