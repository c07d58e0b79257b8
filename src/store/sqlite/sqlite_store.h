// The store over one SQLite file: the embedded default of velmora-service.
// Its methods are spread over one file per kind of record (accounts.cc,
// sites.cc, domains.cc, uploads.cc, blocks.cc, collect.cc, backup.cc,
// transfer.cc); each change is
// one transaction of the Database below.
//
// Thread safety: as the Database, which serialises every call.
#ifndef VELMORA_STORE_SQLITE_SQLITE_STORE_H_
#define VELMORA_STORE_SQLITE_SQLITE_STORE_H_

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "store/sqlite/database.h"
#include "store/store.h"
#include "store/transfer.h"

namespace velmora::store::sqlite {

class SqliteStore final : public Store {
 public:
  // Opens (creating it when absent) the database file at `file` and brings
  // its schema up to date; fails as Database::Open does.
  static base::Result<std::unique_ptr<SqliteStore>> Open(const std::filesystem::path& file);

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

  // Always granted: one `serve` holds a data directory, and a `gc` beside
  // it waits for SQLite's one writer at each step like any other change.
  base::Result<std::unique_ptr<CollectorTurn>> TakeCollectorTurn() override {
    return std::make_unique<CollectorTurn>();
  }
  base::Result<Trimmed> TrimHistories(int keep) override;
  base::Result<std::int64_t> ExpireRequests(std::int64_t before) override;
  base::Result<CollectedBatch> CollectBlocks(const std::string& after, int batch) override;
  base::Result<bool> ReturnSpace(std::int64_t max_bytes) override;

  base::Result<std::string> Get(const ipfs::Cid& cid) const override;
  std::uint64_t Generation() override { return db_->Generation(); }
  base::Status Ping() override;
  base::Result<StoreStats> Stats() override;
  base::Result<std::vector<std::string>> Check() override;
  base::Status Backup(const std::filesystem::path& file) override;

  // Hands every record to `sink`, in one read transaction: the state of
  // the store when it began, also while another process serves it.
  base::Status Export(RecordSink& sink);

  // The database underneath, for this implementation's own tests.
  Database& database() { return *db_; }

 private:
  SqliteStore(std::unique_ptr<Database> db, std::filesystem::path file);

  std::unique_ptr<Database> db_;
  const std::filesystem::path file_;
  // The file's identity when it was opened: a file moved away or replaced
  // underneath keeps answering, but no longer from the data directory.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_SQLITE_STORE_H_
