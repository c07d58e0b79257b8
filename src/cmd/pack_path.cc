#include "cmd/pack_path.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/console.h"
#include "base/progress.h"
#include "base/slash_path.h"
#include "ipfs/importer.h"
#include "platform/absolute_path.h"
#include "platform/input_file.h"
#include "platform/terminal.h"

namespace velmora::cmd {
namespace {

base::Error internalError(const char* code, const char* text) {
  base::PrintLine(std::string("❌ An internal error occurred (") + code + ")");
  return base::Error(text);
}

// The size of a regular file, known without reading it; 0 (not known) for
// anything else.
std::uint64_t regularFileSize(const std::string& path, const platform::InputFile& file) {
  if (!file.is_regular()) return 0;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(base::Utf8Path(path), ec);
  return ec ? 0 : size;
}

}  // namespace

base::Result<PackedPath> packPath(const std::string& path) {
  base::PrintLine("🚚 Packing data...");

  const platform::AbsolutePath abs = platform::MakeAbsolute(path);
  auto item = abs.path.empty() ? base::Result<std::unique_ptr<platform::InputFile>>(base::Error("no path"))
                               : platform::InputFile::Open(abs.path);
  if (!item.ok()) {
    base::PrintLine("❌ Cannot read file/directory " + abs.path);
    return base::Error("cannot read file/directory");
  }
  const bool is_directory = (*item)->is_directory();
  PackedPath packed;
  packed.name = abs.name;

  packed.store = std::make_unique<ipfs::BlockStore>();
  ipfs::Importer importer(packed.store.get());
  base::ProgressCounts counts;
  base::ProgressLine progress(platform::StderrTerminalColumns(),
                              {"Packing", "files", is_directory ? 0u : 1u,
                               is_directory ? 0 : regularFileSize(abs.path, **item)},
                              counts);
  if (progress.shown()) importer.set_progress(&counts);
  auto wrapping = importer.Import(std::move(*item), packed.name, abs.parent);
  progress.Stop();
  if (!wrapping.ok()) return internalError("ra", "root addr");

  if (is_directory) {
    auto root = importer.StagingRoot();
    if (!root.ok()) return internalError("mf", "mfs");
    const ipfs::StagingEntry* entry = (*root)->Find(packed.name);
    if (entry == nullptr) return internalError("rd", "rdir");
    if (entry->cid.empty()) return internalError("cd", "cdir");
    packed.root = entry->cid;
  } else {
    packed.root = wrapping->cid;
  }

  base::PrintLine("🚚 Root CID generated " + packed.root.String());
  return packed;
}

}  // namespace velmora::cmd
