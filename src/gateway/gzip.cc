#include "gateway/gzip.h"

#include <zlib.h>

#include <array>

namespace velmora::gateway {
namespace {

// zlib's window bits plus 16: a gzip header and trailer around the deflate data.
constexpr int kGzipWindow = 15 + 16;
constexpr int kMemLevel = 8;
// Streamed bodies are large and compressed on every request: speed first.
constexpr int kStreamLevel = 1;

constexpr std::array<std::string_view, 9> kCompressibleTypes = {
    "text/",          "application/json",      "application/manifest+json", "application/xml",
    "image/svg+xml",  "application/wasm",      "application/javascript",    "application/xhtml+xml",
    "application/rss+xml"};

// Runs deflate over `in` with `flush`, appending everything it writes to `out`.
base::Status Deflate(z_stream* z, std::string_view in, int flush, std::string* out) {
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z->avail_in = static_cast<uInt>(in.size());
  std::array<char, 16384> buffer;
  for (;;) {
    z->next_out = reinterpret_cast<Bytef*>(buffer.data());
    z->avail_out = static_cast<uInt>(buffer.size());
    const int rc = deflate(z, flush);
    if (rc == Z_STREAM_ERROR) return base::Error("gzip: deflate failed");
    out->append(buffer.data(), buffer.size() - z->avail_out);
    if (z->avail_out != 0 && z->avail_in == 0 && (flush != Z_FINISH || rc == Z_STREAM_END)) return base::OkStatus();
  }
}

}  // namespace

struct GzipBody::Stream {
  z_stream z{};
};

bool IsCompressible(std::string_view content_type) {
  for (std::string_view type : kCompressibleTypes) {
    if (content_type.substr(0, type.size()) == type) return true;
  }
  return false;
}

base::Result<std::string> Gzip(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Error("gzip: out of memory");
  }
  std::string out;
  base::Status status = Deflate(&z, text, Z_FINISH, &out);
  deflateEnd(&z);
  if (!status.ok()) return status.error();
  return out;
}

GzipBody::GzipBody(std::unique_ptr<Body> inner) : inner_(std::move(inner)) {}

GzipBody::~GzipBody() {
  if (stream_) deflateEnd(&stream_->z);
}

base::Result<std::string> GzipBody::Next() {
  if (finished_) return std::string();
  if (!stream_) {
    auto stream = std::make_unique<Stream>();
    if (deflateInit2(&stream->z, kStreamLevel, Z_DEFLATED, kGzipWindow, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      return base::Error("gzip: out of memory");
    }
    stream_ = std::move(stream);
  }
  std::string out;
  // A piece may compress to nothing; read on until there is output, since
  // an empty piece would end the body.
  while (out.empty()) {
    base::Result<std::string> piece = inner_->Next();
    if (!piece.ok()) return piece.error();
    const bool last = piece->empty();
    base::Status status = Deflate(&stream_->z, *piece, last ? Z_FINISH : Z_NO_FLUSH, &out);
    if (!status.ok()) return status.error();
    if (last) {
      finished_ = true;
      break;
    }
  }
  return out;
}

}  // namespace velmora::gateway
