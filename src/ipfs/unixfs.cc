/*
 * Encodes and decodes the UnixFS Data message with the protobuf helpers, and builds the Data of
 * plain directories, files and HAMT shards. The three builders fill a UnixfsData and pass it to
 * EncodeUnixfs, which writes the fields in ascending number.
 */
#include "ipfs/unixfs.h"

#include "codec/protobuf.h"

namespace velmora::ipfs {

std::string EncodeUnixfs(const UnixfsData& message) {
  std::string out;
  // Type is written even when it is kRaw (0), so every message has field 1.
  codec::AppendVarintField(&out, 1, static_cast<std::uint64_t>(message.type));
  if (message.data) codec::AppendBytesField(&out, 2, *message.data);
  if (message.filesize) codec::AppendVarintField(&out, 3, *message.filesize);
  // One varint field is written per block size, never packed; DecodeUnixfs rejects the packed
  // form.
  for (std::uint64_t size : message.blocksizes) codec::AppendVarintField(&out, 4, size);
  if (message.hash_type) codec::AppendVarintField(&out, 5, *message.hash_type);
  if (message.fanout) codec::AppendVarintField(&out, 6, *message.fanout);
  return out;
}

std::string DirectoryData() {
  UnixfsData message;
  message.type = UnixfsType::kDirectory;
  return EncodeUnixfs(message);
}

std::string FileData(const std::vector<std::uint64_t>& blocksizes) {
  UnixfsData message;
  message.type = UnixfsType::kFile;
  std::uint64_t total = 0;
  for (std::uint64_t size : blocksizes) total += size;
  // filesize is the sum of the children's sizes: for example, {kMiB, 1} gives kMiB + 1.
  message.filesize = total;
  message.blocksizes = blocksizes;
  return EncodeUnixfs(message);
}

std::string ShardData(std::string bitfield) {
  UnixfsData message;
  message.type = UnixfsType::kHamtShard;
  message.data = std::move(bitfield);
  message.hash_type = kHamtHashMurmur3;
  message.fanout = kHamtFanout;
  return EncodeUnixfs(message);
}

base::Result<UnixfsData> DecodeUnixfs(std::string_view bytes) {
  UnixfsData message;
  bool has_type = false;
  codec::WireReader reader(bytes);
  while (!reader.done()) {
    auto field = reader.Next();
    if (!field.ok()) return base::Error("unixfs: " + field.error().message());
    const bool varint = field->wire_type == codec::kWireVarint;
    switch (field->number) {
      case 1:
        // Only the values 0 to 5 map onto UnixfsType.
        if (!varint || field->varint > 5) return base::Error("unixfs: bad type");
        message.type = static_cast<UnixfsType>(field->varint);
        has_type = true;
        break;
      case 2:
        if (varint) return base::Error("unixfs: bad data");
        message.data = std::string(field->bytes);
        break;
      case 3:
        if (!varint) return base::Error("unixfs: bad filesize");
        message.filesize = field->varint;
        break;
      case 4:
        if (!varint) return base::Error("unixfs: packed blocksizes");
        message.blocksizes.push_back(field->varint);
        break;
      case 5:
        if (!varint) return base::Error("unixfs: bad hash type");
        message.hash_type = field->varint;
        break;
      case 6:
        if (!varint) return base::Error("unixfs: bad fanout");
        message.fanout = field->varint;
        break;
      default:
        // Unknown fields fail instead of being skipped, so a message this code cannot fully read
        // is never returned.
        return base::Error("unixfs: unexpected field " + std::to_string(field->number));
    }
  }
  // A repeated optional field keeps its last value, but Type must appear at least once.
  if (!has_type) return base::Error("unixfs: no type");
  return message;
}

}  // namespace velmora::ipfs
