// Where the velmora-service of an end-to-end test keeps its records: a data
// directory (SQLite), or a database of its own on the run's PostgreSQL
// cluster, dropped when the test ends.
#ifndef VELMORA_TESTS_E2E_TEMP_STORE_H_
#define VELMORA_TESTS_E2E_TEMP_STORE_H_

#include <filesystem>
#include <optional>
#include <string>

#include "store/postgresql/postgres_test_fixture.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/service_process.h"
#include "tests/support/store_kind.h"

namespace velmora::testing {

// A fresh database on the run's cluster: empty, or holding this program's
// schema (copied from a template made once per cluster). Dropped when the
// object goes; every service on it must have ended by then.
class TempDatabase {
 public:
  enum Content { kEmpty, kSchema };

  explicit TempDatabase(Content content = kEmpty)
      : name_(content == kSchema ? store::postgresql::CreateSchemaDatabase() : TestCluster().CreateEmptyDatabase()) {}
  ~TempDatabase() { TestCluster().DropDatabase(name_); }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::string& name() const { return name_; }
  std::string url() const { return TestCluster().Url(name_); }

 private:
  std::string name_;
};

// "OnSqlite" or "OnPostgresql", the name of a case by its store: every
// case of velmora-service over PostgreSQL has "OnPostgresql" in its name.
inline std::string ServiceStoreName(const ::testing::TestParamInfo<StoreKind>& param) {
  return param.param == StoreKind::kSqlite ? "OnSqlite" : "OnPostgresql";
}

// Runs every case of the value-parameterised `suite` (its parameter a
// StoreKind) with velmora-service on each store ("Suite.Case/OnSqlite").
#define VELMORA_SERVICE_ON_BOTH_STORES(suite)                                                               \
  INSTANTIATE_TEST_SUITE_P(, suite,                                                                         \
                           ::testing::Values(::velmora::testing::StoreKind::kSqlite,                        \
                                             ::velmora::testing::StoreKind::kPostgresql),                   \
                           ::velmora::testing::ServiceStoreName)

class TempStore {
 public:
  // A store of `kind`; `data_dir` is the data directory (SQLite), or where
  // the service's log goes (PostgreSQL, in a database with the schema).
  TempStore(StoreKind kind, const std::filesystem::path& data_dir)
      : database_(kind == StoreKind::kPostgresql ? std::make_optional<TempDatabase>(TempDatabase::kSchema)
                                                 : std::nullopt),
        where_(database_ ? ServiceStore(data_dir, database_->url()) : ServiceStore(data_dir)) {}

  const ServiceStore& where() const { return where_; }

 private:
  std::optional<TempDatabase> database_;
  ServiceStore where_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_TEMP_STORE_H_
