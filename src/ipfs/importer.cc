#include "ipfs/importer.h"

#include "ipfs/file_layout.h"

namespace velmora::ipfs {
namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

Importer::Importer(BlockStore* store, unsigned threads)
    : store_(store),
      hasher_([this](void* tag, const Cid& cid, std::string_view bytes) { OnHashed(tag, cid, bytes); },
              threads) {}

Importer::~Importer() = default;

base::Result<NodeInfo> Importer::Import(std::unique_ptr<platform::InputFile> item,
                                        const std::string& name, const std::string& parent) {
  root_ = std::make_unique<StagingDir>();
  const bool is_directory = item->is_directory();
  base::Status added = AddEntry(std::move(item), is_directory, name, JoinPath(parent, name), root_.get());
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

base::Status Importer::AddEntry(std::unique_ptr<platform::InputFile> handle, bool is_directory,
                                std::string name, const std::string& path, StagingDir* dir) {
  if (is_directory) return AddDirectory(handle.get(), path, dir->AddDir(std::move(name)));
  return AddFile(handle.get(), std::move(name), path, dir);
}

base::Status Importer::AddDirectory(platform::InputFile* handle, const std::string& path,
                                    StagingDir* dir) {
  auto listing = handle->List();
  if (!listing.ok()) return listing.error();
  dir->Reserve(listing->size());
  for (platform::ListedEntry& entry : *listing) {
    const std::string child_path = JoinPath(path, entry.name);
    auto child = platform::InputFile::Open(child_path);
    if (!child.ok()) return child.error();
    base::Status added =
        AddEntry(std::move(*child), entry.is_directory, std::move(entry.name), child_path, dir);
    if (!added.ok()) return added;
    if (failure_) return *failure_;
  }
  dir->EndWalk();
  Settle(dir);
  if (failure_) return *failure_;
  return base::OkStatus();
}

base::Status Importer::AddFile(platform::InputFile* handle, std::string name, const std::string& path,
                               StagingDir* dir) {
  PendingFile* file = &pending_.emplace_back();
  file->dir = dir;
  file->index = dir->AddFile(std::move(name));
  file->path = std::make_shared<const std::string>(path);
  file->repeatable = handle->is_regular();
  file->self = std::prev(pending_.end());
  for (;;) {
    char* buffer = hasher_.Reserve();
    auto n = handle->ReadFull(buffer, kChunkSize);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    bytes_read_ += *n;
    if (progress_ != nullptr) progress_->AddBytes(*n);
    hasher_.Commit(*n, file);
    ++file->committed;
    if (*n < kChunkSize) break;
  }
  file->read_done = true;
  if (progress_ != nullptr) progress_->AddItem();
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
