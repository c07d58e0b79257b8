// postgresql-test-cluster start|stop: the CTest fixture "postgresql", which
// starts one PostgreSQL cluster before the first test that needs it and
// stops it after the last (tests/support/postgres_cluster.h). A cluster
// that an earlier run left behind is stopped before a new one starts.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tests/support/postgres_cluster.h"

namespace {

using velmora::testing::PostgresCluster;

void StopRecorded(const std::filesystem::path& state_file) {
  if (std::unique_ptr<PostgresCluster> old = PostgresCluster::Load(state_file)) old->Stop();
  std::filesystem::remove(state_file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::cerr << "usage: postgresql-test-cluster start|stop\n";
    return 2;
  }
  const std::filesystem::path state_file = velmora::testing::TestClusterStateFile();
  try {
    StopRecorded(state_file);
    if (std::strcmp(argv[1], "start") == 0) {
      std::unique_ptr<PostgresCluster> cluster = PostgresCluster::Create();
      cluster->Save(state_file);
      cluster->Detach();
      std::cout << "PostgreSQL for the tests on 127.0.0.1:" << cluster->port() << "\n";
    }
  } catch (const std::runtime_error& e) {
    std::cerr << "postgresql-test-cluster: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
