// Where the velmora-service of an end-to-end test keeps its records: a data
// directory (SQLite), or a database of its own on the run's PostgreSQL
// cluster, made fresh from a template that holds the current schema and
// dropped when the test ends.
#ifndef VELMORA_TESTS_E2E_TEMP_STORE_H_
#define VELMORA_TESTS_E2E_TEMP_STORE_H_

#include <filesystem>
#include <string>

#include "store/postgresql/postgres_test_fixture.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/service_process.h"
#include "tests/support/store_kind.h"

namespace velmora::testing {

class TempStore {
 public:
  // A store of `kind`; `data_dir` is the data directory (SQLite), or where
  // the service's log goes (PostgreSQL).
  TempStore(StoreKind kind, const std::filesystem::path& data_dir)
      : database_(kind == StoreKind::kPostgresql ? store::postgresql::CreateSchemaDatabase() : ""),
        where_(database_.empty() ? ServiceStore(data_dir) : ServiceStore(data_dir, TestCluster().Url(database_))) {}
  // Drops the database: every service on it must have ended.
  ~TempStore() {
    if (!database_.empty()) TestCluster().DropDatabase(database_);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const ServiceStore& where() const { return where_; }
  // The database's name on the cluster ("" for SQLite).
  const std::string& database() const { return database_; }

 private:
  std::string database_;
  ServiceStore where_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_TEMP_STORE_H_
