#include "store/postgresql/database_address.h"

#include <gtest/gtest.h>

namespace velmora::store::postgresql {
namespace {

TEST(PostgresAddress, TheTwoFormsAndWhatIsRefused) {
  const struct {
    std::string flag;
    std::string conninfo;  // or the error
    bool ok;
  } cases[] = {
      {"postgresql:", "", true},
      {"postgresql://ann:secret@db.example.org:5433/velmora?sslmode=verify-full&sslrootcert=/etc/ca.pem",
       "postgresql://ann:secret@db.example.org:5433/velmora?sslmode=verify-full&sslrootcert=/etc/ca.pem", true},
      {"postgres://db.example.org/velmora", "postgres://db.example.org/velmora", true},
      {"postgresql:///velmora?host=/run/postgresql", "postgresql:///velmora?host=/run/postgresql", true},
      {"", kBadAddress, false},
      {"/var/lib/velmora/velmora.db", kBadAddress, false},
      {"host=db.example.org dbname=velmora", kBadAddress, false},
      {"postgresql:velmora", kBadAddress, false},
      {"postgresql:/velmora", kBadAddress, false},
      {"mysql://db.example.org/velmora", kBadAddress, false},
      {"postgresql://db.example.org/velmora?sslmode=verify-full&colour=blue",
       "invalid --database: invalid URI query parameter: \"colour\"", false},
      {"postgresql://db.example.org/velmora?sslmode", "invalid --database: missing key/value separator \"=\" in URI "
                                                      "query parameter: \"sslmode\"", false},
      {"postgresql://[::1/velmora", "invalid --database: end of string reached when looking for matching \"]\" in "
                                    "IPv6 host address in URI: \"postgresql://[::1/velmora\"", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.flag);
    base::Result<std::string> conninfo = ConnectionString(test.flag);
    ASSERT_EQ(conninfo.ok(), test.ok);
    EXPECT_EQ(test.ok ? *conninfo : conninfo.error().message(), test.conninfo);
  }
}

}  // namespace
}  // namespace velmora::store::postgresql
