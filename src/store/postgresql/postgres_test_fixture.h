// A database of its own for each test of the PostgreSQL store, made fresh
// on the test run's PostgreSQL cluster (tests/support/postgres_cluster.h):
// from a template that holds the current schema, or empty for the schema's
// own tests. Dropped when the test ends.
#ifndef VELMORA_STORE_POSTGRESQL_POSTGRES_TEST_FIXTURE_H_
#define VELMORA_STORE_POSTGRESQL_POSTGRES_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "store/postgresql/connection.h"
#include "store/postgresql/schema.h"
#include "tests/support/postgres_cluster.h"

namespace velmora::store::postgresql {

// A fresh database on the run's cluster holding the current schema and
// nothing else, copied from a template made once per cluster; returns its
// name.
inline std::string CreateSchemaDatabase() {
  return velmora::testing::TestCluster().CreateDatabase(
      "velmora_schema_" + std::to_string(Migrations().size()), [](const std::string& url) {
        base::Result<std::unique_ptr<Connection>> c = Connection::Open(url);
        base::Result<Migrated> m = c.ok() ? Migrate(**c) : base::Result<Migrated>(c.error());
        if (!m.ok()) throw std::runtime_error(m.error().message());
      });
}

class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override { database_ = Empty() ? cluster().CreateEmptyDatabase() : CreateSchemaDatabase(); }
  void TearDown() override { cluster().DropDatabase(database_); }

  // Whether the test starts from an empty database rather than the schema.
  virtual bool Empty() const { return false; }

  static velmora::testing::PostgresCluster& cluster() { return velmora::testing::TestCluster(); }
  // The test's database, with `options` as PostgresCluster::Url takes them.
  std::string url(const std::string& options = "sslmode=disable") const { return cluster().Url(database_, options); }
  const std::string& database() const { return database_; }

  // A connection to the test's database (null, the test failed, when there
  // is none).
  std::unique_ptr<Connection> Connect() const {
    base::Result<std::unique_ptr<Connection>> c = Connection::Open(url());
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
    return c.ok() ? std::move(*c) : nullptr;
  }

  // Runs `sql` as the administrator, through psql on the test's database.
  std::string Sql(const std::string& sql) const { return cluster().Sql(database_, sql); }

  // Ends every connection to the test's database but psql's own, as a
  // restart of the server or an administrator would, and waits until they
  // have ended.
  void EndConnections() const {
    cluster().Sql("postgres", "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                              "WHERE datname = '" + database_ + "'");
  }

  // Takes the test's database out of reach (its connections ended, new
  // ones refused, as while the server is down) or back.
  void SetReachable(bool reachable) const {
    cluster().Sql("postgres", "ALTER DATABASE " + database_ + " ALLOW_CONNECTIONS " + (reachable ? "true" : "false"));
    if (!reachable) EndConnections();
  }

 private:
  std::string database_;
};

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_POSTGRES_TEST_FIXTURE_H_
