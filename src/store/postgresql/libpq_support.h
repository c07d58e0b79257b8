// What the files of this folder that speak to libpq share: how a
// connection is asked for and how libpq's messages become error texts.
#ifndef VELMORA_STORE_POSTGRESQL_LIBPQ_SUPPORT_H_
#define VELMORA_STORE_POSTGRESQL_LIBPQ_SUPPORT_H_

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::store::postgresql {

// The keywords and values for PQconnectdbParams and PQconnectStartParams
// (with expand_dbname set): `conninfo` last, so that whatever it says wins
// over this program's defaults before it (a connection attempt gives up
// after kConnectSeconds unless PGCONNECT_TIMEOUT says otherwise; the
// application name "velmora-service" unless PGAPPNAME gives one).
class ConnectParams {
 public:
  explicit ConnectParams(std::string conninfo);
  ConnectParams(const ConnectParams&) = delete;
  ConnectParams& operator=(const ConnectParams&) = delete;
  const char* const* keywords() const { return keywords_.data(); }
  const char* const* values() const { return values_.data(); }

 private:
  std::string conninfo_;
  std::string timeout_;
  std::vector<const char*> keywords_;
  std::vector<const char*> values_;
};

// Drops the server's notices and warnings on `conn`, which libpq would
// otherwise print on standard error, the service's log: nothing in them is
// for the operator ("relation … already exists, skipping"), and a
// connection the server ends is reported where it is next used.
void DropNotices(PGconn* conn);

// libpq's message on one line: its lines joined by one space, each line
// once (a failure repeated for each attempt is told once), runs of blanks
// as one space, nothing around it.
std::string OneLine(std::string_view message);

// "database unavailable: " and the connection's last message.
base::Error UnavailableError(const PGconn* conn);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_LIBPQ_SUPPORT_H_
