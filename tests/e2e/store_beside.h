// What velmora-service keeps, read by the tests through the store's
// interface: the store of a data directory or a PostgreSQL database opened
// beside the running service, as an admin command opens it.
#ifndef VELMORA_TESTS_E2E_STORE_BESIDE_H_
#define VELMORA_TESTS_E2E_STORE_BESIDE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/postgresql/postgresql_store.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"
#include "tests/support/service_process.h"

namespace velmora::testing {

class StoreBeside {
 public:
  explicit StoreBeside(const ServiceStore& where) {
    if (where.postgresql()) {
      store_ = Opened(store::postgresql::PostgresStore::Open(where.database, {.connections = 1, .listen = false}));
    } else {
      store_ = Opened(store::sqlite::SqliteStore::Open(where.data_dir / "velmora.db"));
    }
  }

  store::Store* operator->() { return store_.get(); }

  // The site of that id; nothing when there is none.
  std::optional<store::Site> Site(const std::string& id) {
    for (store::Site& site : Ok(store_->ListSites())) {
      if (site.id == id) return std::move(site);
    }
    return std::nullopt;
  }

  // The site's current root, "" before its first deploy or when there is no such site.
  std::string SiteRoot(const std::string& id) {
    std::optional<store::Site> site = Site(id);
    return site ? site->root : "";
  }

  std::string Uid(const std::string& email) { return Ok(store_->FindUser(email)).uid; }

  // The committed pins of the user of `email`, newest first.
  std::vector<store::Pin> Pins(const std::string& email) { return Ok(store_->PinsOf(Uid(email))); }

  // The committed pins of every user.
  std::vector<store::Pin> AllPins() {
    std::vector<store::Pin> all;
    for (const store::UserUsage& user : Ok(store_->ListUsers())) {
      std::vector<store::Pin> pins = Ok(store_->PinsOf(user.user.uid));
      all.insert(all.end(), pins.begin(), pins.end());
    }
    return all;
  }

  // The deploys of the site named `name`, newest first.
  std::vector<store::HistoryEntry> History(const std::string& name) { return Ok(store_->History(name)); }

  // The value of a result, which must be ok.
  template <typename T>
  static T Ok(base::Result<T> result) {
    if (!result.ok()) throw std::runtime_error("store: " + result.error().message());
    return std::move(*result);
  }

 private:
  template <typename T>
  static std::unique_ptr<store::Store> Opened(base::Result<std::unique_ptr<T>> opened) {
    if (!opened.ok()) throw std::runtime_error("cannot open the store: " + opened.error().message());
    return std::move(*opened);
  }

  std::unique_ptr<store::Store> store_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_STORE_BESIDE_H_
