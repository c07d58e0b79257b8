#include "store/postgresql/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "store/postgresql/database_address.h"
#include "store/postgresql/postgres_test_fixture.h"
#include "tests/support/scoped_env.h"

namespace velmora::store::postgresql {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class PostgresConnection : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    c_ = Connect();
    ASSERT_NE(c_, nullptr);
    ASSERT_TRUE(c_->Run("CREATE TABLE notes (id bigint PRIMARY KEY, body text, raw bytea)").ok());
  }

  // The single value of a query that takes no parameters.
  std::string One(Connection& c, const std::string& sql) {
    base::Result<Rows> rows = c.Run(sql);
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().message());
    return rows.ok() && rows->size() == 1 ? rows->Text(0, 0) : "<no value>";
  }

  std::unique_ptr<Connection> c_;
};

TEST_F(PostgresConnection, TextParametersNeverBecomeSql) {
  const std::string hostile = "x'); DROP TABLE notes; --\\ \"; $1 \xe2\x9c\x93";
  ASSERT_TRUE(c_->Run("INSERT INTO notes (id, body) VALUES ($1, $2)", {Param::Int(1), Param::Text(hostile)}).ok());
  base::Result<Rows> rows = c_->Run("SELECT body FROM notes WHERE body = $1", {Param::Text(hostile)});
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1);
  EXPECT_EQ(rows->Text(0, 0), hostile);
}

TEST_F(PostgresConnection, BytesTravelInBinaryUnchanged) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string random(1 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : random) c = static_cast<char>(gen());
  const std::vector<std::string> cases = {std::string(), std::string(1, '\0'), every_byte, random};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(c_->Run("INSERT INTO notes (id, raw) VALUES ($1, $2)",
                        {Param::Int(static_cast<std::int64_t>(i)), Param::Bytes(cases[i])})
                    .ok());
    base::Result<Rows> rows =
        c_->Run("SELECT raw, raw IS NULL, length(raw) FROM notes WHERE id = $1", {Param::Int(static_cast<int>(i))});
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->Bytes(0, 0), cases[i]);
    EXPECT_FALSE(rows->Bool(0, 1));  // an empty value is not NULL
    EXPECT_EQ(rows->Int(0, 2), static_cast<std::int64_t>(cases[i].size()));
  }
  ASSERT_TRUE(c_->Run("INSERT INTO notes (id, raw) VALUES (9, $1)", {Param::Null()}).ok());
  base::Result<Rows> null = c_->Run("SELECT raw FROM notes WHERE id = 9");
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null->IsNull(0, 0));
}

TEST_F(PostgresConnection, IntegersOfEveryWidthComeBackAsSent) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::string sql;
    std::int64_t value;
  } cases[] = {
      {"SELECT $1::smallint", -32768}, {"SELECT $1::smallint", 32767}, {"SELECT $1::integer", -2147483648LL},
      {"SELECT $1::integer", 2147483647}, {"SELECT $1::bigint", kMin}, {"SELECT $1::bigint", kMax},
      {"SELECT $1::bigint", 0}, {"SELECT $1::bigint", -1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.sql + " " + std::to_string(test.value));
    base::Result<Rows> rows = c_->Run(test.sql, {Param::Int(test.value)});
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    EXPECT_EQ(rows->Int(0, 0), test.value);
  }
}

TEST_F(PostgresConnection, AStatementIsPreparedOnceAndCountsWhatItChanged) {
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(c_->Run("INSERT INTO notes (id) VALUES ($1)", {Param::Int(id)}).ok());
  }
  base::Result<Rows> deleted = c_->Run("DELETE FROM notes WHERE id >= $1", {Param::Int(2)});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted->Changed(), 2);
  base::Result<Rows> prepared =
      c_->Run("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE $1", {Param::Text("INSERT INTO notes%")});
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->Int(0, 0), 1);
}

TEST_F(PostgresConnection, FailedStatementsAreErrorsWithTheirStateAndLeaveTheConnectionUsable) {
  base::Result<Rows> syntax = c_->Run("SELEC 1");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().message(), "database: syntax error at or near \"SELEC\"");
  EXPECT_EQ(c_->failed_state(), "42601");
  EXPECT_FALSE(Unavailable(syntax.error()));

  ASSERT_TRUE(c_->Run("INSERT INTO notes (id) VALUES (1)").ok());
  base::Result<Rows> twice = c_->Run("INSERT INTO notes (id) VALUES (1)");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(), "database: duplicate key value violates unique constraint \"notes_pkey\"");
  EXPECT_EQ(c_->failed_state(), kUniqueViolation);

  EXPECT_EQ(c_->Run("SELECT count(*) FROM notes")->Int(0, 0), 1);
  EXPECT_TRUE(c_->Healthy());
}

TEST_F(PostgresConnection, EachGivesTheRowsOneAtATimeAndStopsOnTheFirstError) {
  std::int64_t rows = 0, sum = 0;
  ASSERT_TRUE(c_->Each("SELECT generate_series(1, $1::int)", {Param::Int(5000)}, [&](const Rows& row) {
                  EXPECT_EQ(row.size(), 1);
                  ++rows;
                  sum += row.Int(0, 0);
                  return base::OkStatus();
                }).ok());
  EXPECT_EQ(rows, 5000);
  EXPECT_EQ(sum, 5000 * 5001 / 2);

  rows = 0;
  base::Status stopped = c_->Each("SELECT generate_series(1, 100)", {}, [&](const Rows&) -> base::Status {
    return ++rows == 3 ? base::Status(base::Error("enough")) : base::OkStatus();
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "enough");
  EXPECT_EQ(rows, 3);

  base::Status failed = c_->Each("SELECT 1 / (3 - generate_series(1, 5))", {}, [](const Rows&) {
    return base::OkStatus();
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "database: division by zero");
  // The connection is ready for the next statement.
  EXPECT_EQ(One(*c_, "SELECT 'next'"), "next");
}

TEST_F(PostgresConnection, TransactionKeepsAllOrNothing) {
  auto insert = [](Connection& t, int id) { return t.Exec("INSERT INTO notes (id) VALUES ($1)", {Param::Int(id)}); };
  ASSERT_TRUE(Transaction(*c_, [&](Connection& t) {
                base::Status first = insert(t, 1);
                return first.ok() ? insert(t, 2) : first;
              }).ok());
  base::Status failed = Transaction(*c_, [&](Connection& t) {
    EXPECT_TRUE(insert(t, 3).ok());
    return insert(t, 1);
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message(), HasSubstr("duplicate key"));
  EXPECT_EQ(One(*c_, "SELECT string_agg(id::text, ',' ORDER BY id) FROM notes"), "1,2");
}

TEST_F(PostgresConnection, OurApplicationNameUnlessTheAddressGivesOne) {
  EXPECT_EQ(One(*c_, "SELECT current_setting('application_name')"), "velmora-service");
  base::Result<std::unique_ptr<Connection>> named = Connection::Open(url("sslmode=disable&application_name=mine"));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(One(**named, "SELECT current_setting('application_name')"), "mine");
}

// TLS as libpq takes it from the connection string or the environment.
TEST_F(PostgresConnection, TlsAsTheAddressOrTheEnvironmentAsksForIt) {
  const std::string ssl_in_use = "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
  EXPECT_EQ(One(*c_, ssl_in_use), "false");

  base::Result<std::unique_ptr<Connection>> verified =
      Connection::Open(url("sslmode=verify-full&sslrootcert=" + cluster().certificate().string()));
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  EXPECT_EQ(One(**verified, ssl_in_use), "true");

  // "postgresql:" leaves everything to the PG* variables.
  velmora::testing::ScopedEnv host("PGHOST", "127.0.0.1");
  velmora::testing::ScopedEnv port("PGPORT", std::to_string(cluster().port()));
  velmora::testing::ScopedEnv user("PGUSER", "postgres");
  velmora::testing::ScopedEnv password("PGPASSWORD", cluster().password());
  velmora::testing::ScopedEnv name("PGDATABASE", database());
  velmora::testing::ScopedEnv mode("PGSSLMODE", "verify-full");
  velmora::testing::ScopedEnv root("PGSSLROOTCERT", cluster().certificate().string());
  base::Result<std::string> from_env = ConnectionString("postgresql:");
  ASSERT_TRUE(from_env.ok());
  base::Result<std::unique_ptr<Connection>> by_env = Connection::Open(*from_env);
  ASSERT_TRUE(by_env.ok()) << by_env.error().message();
  EXPECT_EQ(One(**by_env, ssl_in_use), "true");
  EXPECT_EQ(One(**by_env, "SELECT current_database()"), database());
}

TEST_F(PostgresConnection, ServersThatCannotBeUsedAreClearErrorsAtOnce) {
  const std::string at = "database unavailable: connection to server at \"127.0.0.1\", port " +
                         std::to_string(cluster().port()) + " failed: ";
  const std::string url_base = "postgresql://postgres:" + cluster().password() + "@127.0.0.1:" +
                               std::to_string(cluster().port()) + "/";
  const struct {
    std::string conninfo;
    std::string start;
    std::string reason;
  } cases[] = {
      {"postgresql://postgres:wrong@127.0.0.1:" + std::to_string(cluster().port()) + "/postgres?sslmode=disable", at,
       "FATAL: password authentication failed for user \"postgres\""},
      // Tried with TLS, then without: the same failure twice, told once.
      {"postgresql://postgres:wrong@127.0.0.1:" + std::to_string(cluster().port()) + "/postgres", at,
       "FATAL: password authentication failed for user \"postgres\""},
      {url_base + "nothing_here?sslmode=disable", at, "FATAL: database \"nothing_here\" does not exist"},
      // A certificate that the given authorities did not sign.
      {url_base + "postgres?sslmode=verify-full&sslrootcert=/etc/ssl/certs/ca-certificates.crt", at,
       "certificate verify failed"},
      {"postgresql://postgres@127.0.0.1:1/postgres", "database unavailable: connection to server at \"127.0.0.1\", port 1 failed: ",
       "Connection refused"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.conninfo);
    base::Result<std::unique_ptr<Connection>> c = Connection::Open(test.conninfo);
    ASSERT_FALSE(c.ok());
    EXPECT_THAT(c.error().message(), StartsWith(test.start));
    EXPECT_THAT(c.error().message(), HasSubstr(test.reason));
    EXPECT_EQ(c.error().message().find(test.reason), c.error().message().rfind(test.reason));
    EXPECT_EQ(c.error().message().find('\n'), std::string::npos);
    EXPECT_TRUE(Unavailable(c.error()));
  }
}

TEST_F(PostgresConnection, AConnectionTheServerEndedIsNoLongerHealthy) {
  EXPECT_TRUE(c_->Healthy());
  EndConnections();
  EXPECT_FALSE(c_->Healthy());
  base::Result<Rows> after = c_->Run("SELECT 1");
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(Unavailable(after.error())) << after.error().message();
}

}  // namespace
}  // namespace velmora::store::postgresql
