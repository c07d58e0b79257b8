// Runs the fake service of tests/support as a local service for the pin
// benchmark: one user whose token is the first argument, on an ephemeral
// port of 127.0.0.1. Prints the base address on a line of its own, then
// serves until standard input closes; then prints, for each upload opened,
// "<request id> complete|incomplete", the number of uploads and the most in
// flight at once.
//
//   fake_service_main TOKEN
//
// The fake keeps every part's DAG-PB nodes (raw leaves by their CID alone)
// in its own memory, which is not the client's.
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/fake_service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_service_main TOKEN\n");
    return 2;
  }
  velmora::testing::FakeService service;
  service.AddUser({.token = argv[1], .uid = "bench", .email = "bench@example.com", .display_name = "Bench",
                   .access_token = ""});
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);

  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }

  int opened = 0;
  for (const velmora::testing::LoggedRequest& init : service.Requests("/init")) {
    if (init.status != 200) continue;
    const std::string id = "req-" + std::to_string(++opened);
    std::printf("%s %s\n", id.c_str(), service.Complete(id) ? "complete" : "incomplete");
  }
  std::printf("uploads %zu, at most %d in flight\n", service.Requests("/upload").size(),
              service.MaxUploadsInFlight());
  return 0;
}
