#include "cmd/pack_path.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/console.h"
#include "base/progress.h"
#include "base/slash_path.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"
#include "platform/terminal.h"

namespace velmora::cmd {
namespace {

base::Error internalError(const char* code, const char* text) {
  base::PrintLine(std::string("❌ An internal error occurred (") + code + ")");
  return base::Error(text);
}

// The absolute, lexically cleaned form of `path`; "" when the working
// directory is unknown.
std::string absolutePath(const std::string& path) {
  if (base::Utf8Path(path).is_absolute()) return base::CleanSlashPath(path);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return "";
  return base::CleanSlashPath(base::PathUtf8(cwd) + "/" + path);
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

  const std::string abs = absolutePath(path);
  auto item = abs.empty() ? base::Result<std::unique_ptr<platform::InputFile>>(base::Error("no path"))
                          : platform::InputFile::Open(abs);
  if (!item.ok()) {
    base::PrintLine("❌ Cannot read file/directory " + abs);
    return base::Error("cannot read file/directory");
  }
  const bool is_directory = (*item)->is_directory();
  const std::size_t slash = abs.rfind('/');
  PackedPath packed;
  packed.name = slash == std::string::npos ? abs : abs.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : abs.substr(0, slash);

  packed.store = std::make_unique<ipfs::BlockStore>();
  ipfs::Importer importer(packed.store.get());
  base::ProgressCounts counts;
  base::ProgressLine progress(platform::StderrTerminalColumns(),
                              {"Packing", "files", is_directory ? 0u : 1u,
                               is_directory ? 0 : regularFileSize(abs, **item)},
                              counts);
  if (progress.shown()) importer.set_progress(&counts);
  auto wrapping = importer.Import(std::move(*item), packed.name, parent);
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
