/*
 * Packs a file or directory into a new block store. It resolves the typed path, opens the item,
 * and for a directory reads up to two ignore files. It then hands the item to the importer with
 * callbacks that filter entries, watch for names that often hold secrets and collect the dry-run
 * listing. The root CID comes from the staging root's entry for a directory, or from the wrapping
 * result for a file. Each failure prints a line and returns an error, and the short codes passed
 * to internalError tell which step failed.
 */
#include "cmd/pack_path.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/home_dir.h"
#include "base/progress.h"
#include "base/slash_path.h"
#include "base/text.h"
#include "cmd/ignore_rules.h"
#include "cmd/secret_watch.h"
#include "ipfs/dag_order.h"
#include "ipfs/importer.h"
#include "platform/absolute_path.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/real_path.h"
#include "platform/terminal.h"

namespace velmora::cmd {
namespace {

// Prints the generic failure line with its code on standard output and returns an error holding
// `text`, so a caller can return it directly.
base::Error internalError(const char* code, const char* text) {
  base::PrintLine(std::string("❌ An internal error occurred (") + code + ")");
  return base::Error(text);
}

// The cause of a failure, for the user: "velmora: <what>" on standard error.
void tell(const std::string& what) { base::PrintErr("velmora: " + base::EscapeControls(what) + "\n"); }

// The size of a regular file, known without reading it; 0 (not known) for
// anything else.
std::uint64_t regularFileSize(const std::string& path, const platform::InputFile& file) {
  // A non-regular item gets 0, which gives the progress line no byte total; an error from
  // file_size also falls back to 0.
  if (!file.is_regular()) return 0;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(base::Utf8Path(path), ec);
  return ec ? 0 : size;
}

// How messages name the item: as the user typed it, without a trailing
// separator; the working directory (typed as nothing) is ".".
std::string shownName(const std::string& typed) {
  if (typed.empty()) return ".";
  std::filesystem::path p = base::Utf8Path(typed);
  // For "site/" the filename is empty, so the parent "site" is used instead; a bare "/" has no
  // relative path and is kept as it is.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return base::PathUtf8(p);
}

// Reads the patterns of the ignore file at `path` into `rules`; a missing
// file has none. `shown` names it in the failure.
base::Status readIgnoreFile(const std::string& path, const std::string& shown, IgnoreRules& rules) {
  // Only a missing file counts as having no patterns; a file that exists but cannot be read is an
  // error naming `shown` and the reason.
  if (platform::StatPath(path) == platform::PathState::kMissing) return base::OkStatus();
  base::Result<std::string> text = platform::ReadFile(path);
  if (!text.ok()) return base::Error(shown + ": " + platform::ErrorReason(text.error(), path));
  rules.Add(*text);
  return base::OkStatus();
}

// The real path of velmora's configuration directory, "" when there is none.
std::string configDirReal() {
  base::Result<std::string> home = base::HomeDir();
  if (!home.ok()) return "";
  // The configuration directory is resolved to its real path, and the result is "" when there is
  // no home directory or the path cannot be resolved.
  base::Result<platform::RealTarget> real = platform::Resolve(base::SlashJoin({*home, ".velmora"}));
  return real.ok() ? real->path : "";
}

struct PackedFile {
  std::string path;
  std::uint64_t size = 0;
};

// The listing of a dry run.
void printFiles(std::vector<PackedFile> files) {
  // The files are sorted in the DAG's own order, so the listing follows the packed directory.
  std::sort(files.begin(), files.end(),
            [](const PackedFile& a, const PackedFile& b) { return ipfs::DagOrder(a.path, b.path); });
  std::uint64_t total = 0;
  for (const PackedFile& file : files) {
    base::PrintLine(std::to_string(file.size) + " " + base::EscapeControls(file.path));
    total += file.size;
  }
  // The singular is used only for exactly one: "1 file, 0 bytes", "3 files, 1 byte".
  base::PrintLine("🚚 " + std::to_string(files.size()) + (files.size() == 1 ? " file, " : " files, ") +
                  std::to_string(total) + (total == 1 ? " byte" : " bytes"));
}

}  // namespace

base::Result<PackedPath> packPath(const std::string& path, const PackOptions& options) {
  base::PrintLine("🚚 Packing data...");

  const std::string shown = shownName(path);
  const platform::AbsolutePath abs = platform::MakeAbsolute(path);
  // An empty absolute path is turned into an error here instead of being passed to Open.
  auto item = abs.path.empty() ? base::Result<std::unique_ptr<platform::InputFile>>(base::Error("no path"))
                               : platform::InputFile::Open(abs.path);
  if (!item.ok()) {
    tell(shown + ": " + platform::ErrorReason(item.error(), abs.path));
    base::PrintLine("❌ Cannot read file/directory " + abs.path);
    return base::Error("cannot read file/directory");
  }
  const bool is_directory = (*item)->is_directory();
  PackedPath packed;
  packed.name = abs.name;

  IgnoreRules ignore;
  if (is_directory) {
    const std::string own = base::SlashJoin({abs.path, kIgnoreFileName});
    base::Status read = base::OkStatus();
    // The project ignore file is skipped when its absolute path is the folder's own file, so no
    // pattern is added twice. It is read first, so the folder's own patterns come later and
    // decide.
    if (!options.project_ignore.empty() &&
        platform::MakeAbsolute(options.project_ignore).path != platform::MakeAbsolute(own).path) {
      read = readIgnoreFile(options.project_ignore, options.project_ignore, ignore);
    }
    // The folder's own file is read only if the first read succeeded. Messages call it
    // ".velmoraignore" for the working directory and "<shown>/.velmoraignore" otherwise.
    if (read.ok()) read = readIgnoreFile(own, shown == "." ? kIgnoreFileName : shown + "/" + kIgnoreFileName, ignore);
    if (!read.ok()) {
      tell(read.error().message());
      return internalError("ra", "root addr");
    }
  }

  SecretWatch secrets;
  std::vector<PackedFile> files;
  ipfs::ImportRules rules;
  rules.shown = shown;
  if (is_directory) {
    // Only the top-level ignore file is matched by name, and it is left out even if a "!" pattern
    // would re-include it; a single-file item gets no ignore callback at all.
    rules.ignored = [&ignore](const std::string& rel, bool directory) {
      return rel == kIgnoreFileName || ignore.Ignored(rel, directory);
    };
  }
  rules.forbidden = configDirReal();
  rules.forbidden_why = "is velmora's own configuration, with your login";
  // This callback runs for each entry the importer keeps; only files go into the listing, with the
  // size the importer reports.
  rules.imported = [&](const std::string& rel, bool directory, std::uint64_t size) {
    secrets.Saw(rel, directory);
    if (options.list_files && !directory) files.push_back({rel, size});
  };

  packed.store = std::make_unique<ipfs::BlockStore>();
  ipfs::Importer importer(packed.store.get());
  base::ProgressCounts counts;
  // A directory starts with no known totals, while a single file is one file of its known size.
  base::ProgressLine progress(platform::StderrColumnsNow,
                              {"Packing", "files", is_directory ? 0u : 1u,
                               is_directory ? 0 : regularFileSize(abs.path, **item)},
                              counts);
  // The importer updates the counts only when the progress line is actually shown.
  if (progress.shown()) importer.set_progress(&counts);
  // The item and the rules are moved in. The callbacks hold references to locals declared before
  // `importer`, so the importer is destroyed before they are.
  auto wrapping = importer.Import(std::move(*item), packed.name, abs.parent, std::move(rules));
  // The progress line is stopped before any message so that it does not mix with the messages that
  // follow.
  progress.Stop();
  if (!wrapping.ok()) {
    tell(wrapping.error().message());
    return internalError("ra", "root addr");
  }

  if (is_directory) {
    // For a directory the root CID is its entry under the staging root, not the wrapping
    // directory, so the directory itself is published.
    auto root = importer.StagingRoot();
    if (!root.ok()) return internalError("mf", "mfs");
    const ipfs::StagingEntry* entry = (*root)->Find(packed.name);
    if (entry == nullptr) return internalError("rd", "rdir");
    if (entry->cid.empty()) return internalError("cd", "cdir");
    packed.root = entry->cid;
  } else {
    packed.root = wrapping->cid;
  }

  // The warnings come after the import, when every entry has been seen, and before the CID line.
  for (const std::string& warning : secrets.warnings()) base::PrintErr("velmora: " + warning + "\n");
  if (options.list_files) printFiles(std::move(files));
  base::PrintLine("🚚 Root CID generated " + packed.root.String());
  return packed;
}

}  // namespace velmora::cmd
