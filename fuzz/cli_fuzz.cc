// The command framework on arbitrary command lines (words separated by NUL
// bytes, as no argument can hold one), over a tree of the program's shape:
// the same commands, nesting, flags and version, with handlers that only
// record their arguments. The framework writes into strings, never to the
// terminal. A run either fails with an error report, or prints help, the
// version or completions, or runs exactly one handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"
#include "fuzz/fuzz_check.h"

using velmora::cli::Command;

namespace {

struct Recorder {
  int runs = 0;
  std::string out;
  std::string err;
};

std::unique_ptr<Command> Leaf(Recorder* recorder, const char* use) {
  return std::make_unique<Command>(use, std::string("Short text of ") + use, std::string("Long text of ") + use,
                                   [recorder](Command&, const std::vector<std::string>&) { ++recorder->runs; });
}

std::unique_ptr<Command> Tree(Recorder* recorder) {
  auto root = std::make_unique<Command>("velmora", "The CLI tool", "Provides cloud services");
  root->SetVersion("0.2.0");
  root->SetStreams({[recorder](std::string_view text) { recorder->out += text; },
                    [recorder](std::string_view text) { recorder->err += text; }});
  root->AddCommand(Leaf(recorder, "deploy"));
  Command& dnslink = root->AddCommand(std::make_unique<Command>("dnslink", "Configures DNSLink", "DNSLink"));
  dnslink.AddCommand(Leaf(recorder, "cloudflare"));
  root->AddCommand(Leaf(recorder, "init"));
  root->AddCommand(Leaf(recorder, "login"));
  root->AddCommand(Leaf(recorder, "logout"));
  root->AddCommand(Leaf(recorder, "pin"));
  root->Flags().AddBool("toggle", 't', "Help message for toggle");
  root->AddCommand(Leaf(recorder, "whoami"));
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  if (!line.empty()) {
    std::size_t start = 0;
    for (std::size_t nul = line.find('\0'); nul != std::string_view::npos; nul = line.find('\0', start)) {
      words.emplace_back(line.substr(start, nul - start));
      start = nul + 1;
    }
    words.emplace_back(line.substr(start));
  }

  Recorder recorder;
  std::unique_ptr<Command> root = Tree(&recorder);
  velmora::base::Status status = velmora::cli::Execute(*root, words);
  if (!status.ok()) {
    FUZZ_CHECK(recorder.runs == 0);
    FUZZ_CHECK(recorder.err.rfind("Error: ", 0) == 0);
  } else if (recorder.runs == 1) {
    FUZZ_CHECK(recorder.out.empty() && recorder.err.empty());
  } else {
    // Help, the version or completions; help on an unknown topic reports on
    // the error stream and still succeeds.
    FUZZ_CHECK(recorder.runs == 0);
    FUZZ_CHECK(!recorder.out.empty() || recorder.err.rfind("Unknown help topic ", 0) == 0);
  }
  return 0;
}
