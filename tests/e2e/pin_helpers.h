// What the end-to-end tests of the upload share: files of bytes that never
// repeat a chunk, the lines of `pin` and the notes of its retries, and the
// faults of the fake service.
#ifndef VELMORA_TESTS_E2E_PIN_HELPERS_H_
#define VELMORA_TESTS_E2E_PIN_HELPERS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/fake_service.h"

namespace velmora::testing {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

inline const std::string kUploadFailed = "❌ An error occurred uploading the data\n";
inline const std::string kUploaded = "🚚 Uploaded to Velmora!\n";

// Writes `size` bytes that never repeat a 256 KiB chunk (splitmix64 words),
// so that no two leaves share a CID.
inline void WriteNoise(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (std::uint64_t at = 0; at < size; at += 8) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    for (std::uint64_t i = 0; i < 8 && at + i < size; ++i) bytes[at + i] = static_cast<char>(z >> (8 * i));
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What `pin` prints up to and including "🚚 Uploading data...", then `tail`.
inline std::string PinOutput(const std::string& cid, const std::string& tail) {
  return "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n🚚 Uploading data...\n" + tail;
}

// Polls `done` until it holds (fails the test after 60 seconds).
inline void WaitFor(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "waited a minute";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The lines of `text`, each without its line break (a last line without
// one is left out).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// A retry as standard error should say it: the part, the start of the
// reason (a transport error's own words differ between systems), and the
// wait when it is exact (a Retry-After); else the jittered wait of the
// attempt, about 1, 2 or 4 s.
struct Note {
  int part;
  int parts;
  std::string reason;
  std::optional<int> wait_s = std::nullopt;
};

// Checks that `err` is exactly the lines of `notes`, the n-th (from 0)
// announcing attempt n + 2 of 4.
inline void ExpectNotes(const std::string& err, const std::vector<Note>& notes) {
  const std::vector<std::string> lines = Lines(err);
  ASSERT_EQ(lines.size(), notes.size()) << err;
  // The waits that the jitter (a fifth either way) can give, in whole seconds.
  const std::map<int, std::set<int>> jittered = {{2, {1}}, {3, {2}}, {4, {3, 4, 5}}};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int attempt = static_cast<int>(i) + 2;
    const std::string head = "velmora: part " + std::to_string(n.part) + " of " + std::to_string(n.parts) +
                             " failed (" + n.reason;
    const std::string middle = "); trying again in ";
    const std::string tail = " s (attempt " + std::to_string(attempt) + " of 4)";
    const std::string& line = lines[i];
    ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
    const std::size_t at = line.rfind(middle);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string wait = line.substr(at + middle.size(), line.size() - tail.size() - at - middle.size());
    const std::set<int> allowed = n.wait_s ? std::set<int>{*n.wait_s} : jittered.at(attempt);
    EXPECT_EQ(allowed.count(std::stoi(wait)), 1u) << line;
  }
}

// Checks that `err` is the notes of three retries of `request` that got no
// answer (the transport error beginning `reason`), then `last` lines whose
// first begins with `last_start`: a request to a service that is not there,
// tried four times.
inline void ExpectNoAnswerRetries(const std::string& err, const std::string& request, const std::string& reason,
                                  const std::string& last_start, std::size_t last = 1) {
  const std::vector<std::string> lines = Lines(err);
  ASSERT_EQ(lines.size(), 3 + last) << err;
  for (int i = 0; i < 3; ++i) {
    const std::string head = "velmora: " + request + " failed (" + reason;
    EXPECT_TRUE(lines[i].starts_with(head)) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(" s (attempt " + std::to_string(i + 2) + " of 4)")) << lines[i];
  }
  EXPECT_TRUE(lines[3].starts_with(last_start)) << lines[3];
}

// Faults for the fake, built member by member (g++ 12 warns wrongly about
// the optionals of a designated initializer inside a table).
inline Fault Answering(int status, std::string body = "") {
  Fault fault;
  fault.status = status;
  fault.body = std::move(body);
  return fault;
}
inline Fault Held() {
  Fault fault;
  fault.held = true;
  return fault;
}
inline Fault Dropped() {
  Fault fault;
  fault.close_connection = true;
  return fault;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_PIN_HELPERS_H_
