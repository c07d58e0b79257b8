#include "store/postgresql/database_address.h"

#include "store/postgresql/libpq_support.h"

namespace velmora::store::postgresql {

base::Result<std::string> ConnectionString(std::string_view database) {
  if (database == "postgresql:") return std::string();
  if (!database.starts_with("postgresql://") && !database.starts_with("postgres://")) {
    return base::Error(kBadAddress);
  }
  std::string conninfo(database);
  char* reason = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &reason);
  if (options == nullptr) {
    std::string why = reason ? OneLine(reason) : "out of memory";
    PQfreemem(reason);
    return base::Error("invalid --database: " + why);
  }
  PQconninfoFree(options);
  return conninfo;
}

}  // namespace velmora::store::postgresql
