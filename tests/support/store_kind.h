// The two stores of velmora-service, as a test parameter: the tests of the
// store and of the service run their cases on each.
#ifndef VELMORA_TESTS_SUPPORT_STORE_KIND_H_
#define VELMORA_TESTS_SUPPORT_STORE_KIND_H_

#include <gtest/gtest.h>

#include <ostream>

namespace velmora::testing {

enum class StoreKind { kSqlite, kPostgresql };

// "Sqlite" or "Postgresql": ctest names each case after its store
// ("Suite.Case/Sqlite").
inline void PrintTo(StoreKind kind, std::ostream* os) {
  *os << (kind == StoreKind::kSqlite ? "Sqlite" : "Postgresql");
}

// Runs every case of the value-parameterised `suite` on both stores.
#define VELMORA_ON_BOTH_STORES(suite)                                                                             \
  INSTANTIATE_TEST_SUITE_P(, suite,                                                                               \
                           ::testing::Values(::velmora::testing::StoreKind::kSqlite,                              \
                                             ::velmora::testing::StoreKind::kPostgresql),                         \
                           ::testing::PrintToStringParamName())

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_STORE_KIND_H_
