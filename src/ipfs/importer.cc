#include "ipfs/importer.h"

#include <utility>

#include "ipfs/file_layout.h"
#include "platform/real_path.h"

namespace velmora::ipfs {
namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string Inside(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

}  // namespace

Importer::Importer(BlockStore* store, unsigned threads)
    : store_(store),
      hasher_([this](void* tag, const Cid& cid, std::string_view bytes) { OnHashed(tag, cid, bytes); },
              threads) {}

Importer::~Importer() = default;

base::Result<NodeInfo> Importer::Import(std::unique_ptr<platform::InputFile> item, const std::string& name,
                                        const std::string& parent, ImportRules rules) {
  rules_ = std::move(rules);
  if (rules_.shown.empty()) rules_.shown = name;
  root_ = std::make_unique<StagingDir>();
  const bool is_directory = item->is_directory();
  Place place{JoinPath(parent, name), "", ""};
  // The user named the item: it is read wherever it leads. What it holds
  // must stay inside where it leads.
  base::Result<platform::RealTarget> real = platform::Resolve(place.path);
  if (real.ok()) {
    place.real = real->path;
  } else if (is_directory) {
    return ReadFailure(place, real.error());
  }
  if (!place.real.empty() && !rules_.forbidden.empty() && platform::PathWithin(place.real, rules_.forbidden)) {
    return Refusal("", rules_.forbidden_why);
  }
  root_real_ = place.real;
  base::Status added = is_directory ? AddDirectory(item.get(), place, root_->AddDir(name))
                                    : AddFile(item.get(), name, place, root_.get());
  item.reset();
  if (!added.ok()) return added.error();
  hasher_.Drain();
  if (failure_) return *failure_;
  root_->EndWalk();
  if (!root_->complete()) return base::Error("import incomplete");
  auto node = root_->Build(store_);
  if (node.ok()) finalised_ = true;
  return node;
}

base::Result<const StagingDir*> Importer::StagingRoot() const {
  if (!finalised_) return base::Error("no staging root");
  return static_cast<const StagingDir*>(root_.get());
}

std::string Importer::Shown(const std::string& rel) const {
  if (rel.empty()) return rules_.shown;
  if (rules_.shown == ".") return rel;
  return JoinPath(rules_.shown, rel);
}

base::Error Importer::ReadFailure(const Place& place, const base::Error& error) const {
  return base::Error(Shown(place.rel) + ": " + platform::ErrorReason(error, place.path));
}

base::Error Importer::Refusal(const std::string& rel, const std::string& why) const {
  return base::Error(Shown(rel) + " " + why + "; not publishing it");
}

base::Status Importer::AddDirectory(platform::InputFile* handle, const Place& place, StagingDir* dir) {
  auto listing = handle->List();
  if (!listing.ok()) return ReadFailure(place, listing.error());
  dir->Reserve(listing->size());
  walking_.push_back(place.real);
  for (const platform::ListedEntry& entry : *listing) {
    base::Status added = AddListed(entry, place, dir);
    if (!added.ok()) return added;
    if (failure_) return *failure_;
  }
  walking_.pop_back();
  dir->EndWalk();
  Settle(dir);
  if (failure_) return *failure_;
  return base::OkStatus();
}

base::Status Importer::AddListed(const platform::ListedEntry& entry, const Place& parent, StagingDir* dir) {
  Place place{JoinPath(parent.path, entry.name), JoinPath(parent.real, entry.name), Inside(parent.rel, entry.name)};
  platform::EntryKind kind = entry.kind;
  if (kind == platform::EntryKind::kLink) {
    if (rules_.ignored && rules_.ignored(place.rel, false)) return base::OkStatus();
    base::Result<platform::RealTarget> target = platform::Resolve(place.path);
    if (!target.ok()) return base::Error(Shown(place.rel) + ": " + target.error().message());
    if (!platform::PathWithin(target->path, root_real_)) {
      return Refusal(place.rel, "links outside " + Shown("") + " (to " + target->path + ")");
    }
    kind = target->kind;
    place.path = place.real = target->path;
    if (kind == platform::EntryKind::kDirectory) {
      for (const std::string& walked : walking_) {
        if (!platform::PathWithin(walked, place.real)) continue;
        const std::string back = place.real.size() > root_real_.size() ? place.real.substr(root_real_.size() + 1) : "";
        return Refusal(place.rel, "leads back to " + Shown(back) + " (a loop)");
      }
    }
  }
  const bool is_directory = kind == platform::EntryKind::kDirectory;
  if (rules_.ignored && rules_.ignored(place.rel, is_directory)) return base::OkStatus();
  if (!is_directory && kind != platform::EntryKind::kFile) {
    return Refusal(place.rel, std::string("is ") + platform::SpecialKindName(kind) + ", not a file or directory");
  }
  if (!rules_.forbidden.empty() && platform::PathWithin(place.real, rules_.forbidden)) {
    return Refusal(place.rel, rules_.forbidden_why);
  }
  auto handle = platform::InputFile::OpenEntry(place.path);
  if (!handle.ok()) return ReadFailure(place, handle.error());
  // What was listed may have been replaced since.
  if ((*handle)->is_directory() != is_directory) return base::Error(Shown(place.rel) + ": changed while being read");
  if (is_directory) {
    if (rules_.imported) rules_.imported(place.rel, true, 0);
    return AddDirectory(handle->get(), place, dir->AddDir(entry.name));
  }
  return AddFile(handle->get(), entry.name, place, dir);
}

base::Status Importer::AddFile(platform::InputFile* handle, std::string name, const Place& place,
                               StagingDir* dir) {
  const std::string imported_as = place.rel.empty() ? name : place.rel;
  PendingFile* file = &pending_.emplace_back();
  file->dir = dir;
  file->index = dir->AddFile(std::move(name));
  file->path = std::make_shared<const std::string>(place.path);
  file->repeatable = handle->is_regular();
  file->self = std::prev(pending_.end());
  std::uint64_t size = 0;
  for (;;) {
    char* buffer = hasher_.Reserve();
    auto n = handle->ReadFull(buffer, kChunkSize);
    if (!n.ok()) return ReadFailure(place, n.error());
    if (*n == 0) break;
    bytes_read_ += *n;
    size += *n;
    if (progress_ != nullptr) progress_->AddBytes(*n);
    hasher_.Commit(*n, file);
    ++file->committed;
    if (*n < kChunkSize) break;
  }
  file->read_done = true;
  if (progress_ != nullptr) progress_->AddItem();
  if (rules_.imported) rules_.imported(imported_as, false, size);
  FinishIfComplete(file);
  return base::OkStatus();
}

void Importer::OnHashed(void* tag, const Cid& cid, std::string_view bytes) {
  auto* file = static_cast<PendingFile*>(tag);
  if (file->repeatable) {
    store_->PutFileRef(cid, file->path, file->next_offset, static_cast<std::uint32_t>(bytes.size()));
  } else {
    store_->Put(cid, std::string(bytes));
  }
  file->next_offset += bytes.size();
  file->leaves.push_back(NodeInfo{cid, bytes.size(), bytes.size()});
  FinishIfComplete(file);
}

void Importer::FinishIfComplete(PendingFile* file) {
  if (!file->read_done || file->leaves.size() != file->committed) return;
  StagingDir* dir = file->dir;
  dir->SetNode(file->index, BuildFileLayout(file->leaves, store_));
  pending_.erase(file->self);
  Settle(dir);
}

void Importer::Settle(StagingDir* dir) {
  while (dir->complete() && dir->parent() != nullptr) {
    auto node = dir->Build(store_);
    if (!node.ok()) {
      if (!failure_) failure_ = node.error();
      return;
    }
    StagingDir* parent = dir->parent();
    parent->SetNode(dir->index(), *node);  // drops `dir`
    dir = parent;
  }
}

}  // namespace velmora::ipfs
