#include "cmd/pack_path.h"

#include <filesystem>
#include <system_error>

#include "base/console.h"
#include "base/slash_path.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"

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
  auto wrapping = importer.Import(std::move(*item), packed.name, parent);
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
