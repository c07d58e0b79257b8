// The store over one SQLite file: the embedded default of velmora-service.
// Its methods are spread over one file per kind of record (accounts.cc,
// sites.cc, uploads.cc, blocks.cc); each change is one transaction of the
// Database below.
//
// Thread safety: as the Database, which serialises every call.
#ifndef VELMORA_STORE_SQLITE_SQLITE_STORE_H_
#define VELMORA_STORE_SQLITE_SQLITE_STORE_H_

#include <filesystem>
#include <memory>

#include "store/sqlite/database.h"
#include "store/store.h"

namespace velmora::store::sqlite {

class SqliteStore final : public Store {
 public:
  // Opens (creating it when absent) the database file at `file` and brings
  // its schema up to date; fails as Database::Open does.
  static base::Result<std::unique_ptr<SqliteStore>> Open(const std::filesystem::path& file);

  base::Status AddUser(const std::string& email, const std::string& name, const std::string& token_hash) override;
  base::Status AddToken(const std::string& email, const std::string& token_hash) override;
  base::Result<User> FindUser(const std::string& email) override;
  base::Result<std::vector<User>> ListUsers() override;
  base::Result<User> UserByTokenHash(std::string_view token_hash) override;

  base::Result<std::string> AddSite(const std::string& email, const std::string& name) override;
  base::Result<std::vector<Site>> ListSites() override;
  base::Result<std::vector<Site>> SitesOf(const std::string& uid) override;
  base::Status Deploy(const std::string& uid, const std::string& site_id, const std::string& root,
                      const std::string& project) override;
  base::Result<std::vector<HistoryEntry>> History(const std::string& name) override;
  base::Result<std::optional<Deployed>> DeployedSite(const std::string& name) override;

  base::Result<std::string> OpenRequest(const std::string& uid, const std::string& name,
                                        const std::string& root) override;
  base::Result<UploadRequest> FindRequest(const std::string& id) override;
  base::Status PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks) override;
  base::Result<CommitOutcome> Commit(const std::string& request_id) override;
  base::Result<std::vector<Pin>> PinsOf(const std::string& uid) override;
  base::Result<bool> IsPinnedRoot(const std::string& root) override;

  base::Result<std::string> Get(const ipfs::Cid& cid) const override;
  std::uint64_t Generation() override { return db_->Commits(); }
  base::Result<StoreStats> Stats() override;
  base::Result<std::vector<std::string>> Check() override;

  // The database underneath, for this implementation's own tests.
  Database& database() { return *db_; }

 private:
  explicit SqliteStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}

  std::unique_ptr<Database> db_;
};

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_SQLITE_STORE_H_
