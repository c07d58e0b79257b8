/*
 * Turns an Entity into the Response a request gets. The Range header is read first, because only a
 * whole answer may be compressed. The coding is then chosen before any header, because gzip
 * changes the ETag that the preconditions compare against. Preconditions, If-Range and an
 * unsatisfiable range may end the answer early. Otherwise the body is a slice of the identity
 * bytes, the stream as given, gzip held in memory or compressed while streaming, or the whole
 * identity body.
 */
#include "gateway/respond.h"

#include <algorithm>
#include <utility>

#include "gateway/bodies.h"
#include "gateway/conditional.h"
#include "gateway/gzip.h"
#include "gateway/http_date.h"
#include "gateway/negotiation.h"

namespace velmora::gateway {
namespace {

// Bounds are inclusive: first 0, last 99, size 1000 gives "bytes 0-99/1000".
std::string ContentRange(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// The whole body in the coding chosen: gzip when the request takes it and
// it makes the body smaller (always assumed of large files), else identity.
struct Coding {
  // True with no `compressed` means the body is compressed as it streams.
  bool gzip = false;
  std::optional<std::string> compressed;  // the gzip bytes, when held in memory
};

// Identity is chosen for streams, for types that are not compressible, and for requests that do
// not take gzip. A file above kMaxGzippedFile is given gzip without measuring the gain. A smaller
// file is looked up by CID in exchange.gzipped, while in-memory bytes are compressed on each call.
base::Result<Coding> ChooseCoding(const Exchange& exchange, const Entity& entity, std::uint64_t size) {
  Coding coding;
  if (entity.stream || !IsCompressible(entity.content_type) ||
      !AcceptsGzip(exchange.request->Header("Accept-Encoding"))) {
    return coding;
  }
  if (entity.file && size > kMaxGzippedFile) {
    coding.gzip = true;
    return coding;
  }
  base::Result<std::string> compressed =
      entity.file ? exchange.gzipped->Get(entity.file->cid) : Gzip(entity.bytes);
  if (!compressed.ok()) return compressed.error();
  // Gzip is kept only when it is strictly smaller: a 1000-byte body that compresses to 1000 bytes
  // stays identity.
  if (!compressed->empty() && compressed->size() < size) {
    coding.gzip = true;
    coding.compressed = std::move(compressed).value();
  }
  return coding;
}

// A FileBody takes the file node by move and a whole string body takes the bytes by move, so each
// Respond path calls this at most once. A partial slice of in-memory bytes is copied.
std::unique_ptr<Body> Identity(const Exchange& exchange, Entity& entity, std::uint64_t offset,
                               std::uint64_t length) {
  if (entity.file) return std::make_unique<FileBody>(exchange.blocks, std::move(*entity.file), offset, length);
  if (offset == 0 && length == entity.bytes.size()) return std::make_unique<StringBody>(std::move(entity.bytes));
  return std::make_unique<StringBody>(entity.bytes.substr(offset, length));
}

}  // namespace

// Replaces the closing quote: "\"abc\"" becomes "\"abc.gz\"". A value shorter than two characters
// is returned unchanged.
std::string GzipEtag(const std::string& etag) {
  if (etag.size() < 2) return etag;
  return etag.substr(0, etag.size() - 1) + ".gz\"";
}

Response Respond(const Exchange& exchange, Entity entity) {
  const Request& request = *exchange.request;
  const bool ok = entity.status == 200;
  // The size of the identity coding, which every range and Content-Length here refers to.
  const std::uint64_t size = entity.file ? entity.file->file_size() : entity.bytes.size();

  // A Range asks for bytes of the identity coding; only a whole answer may
  // be compressed.
  RangeRequest range;
  // Range is read only for 200 answers that allow ranges and only on GET.
  if (ok && entity.ranges && request.method == "GET") range = ParseRange(request.Header("Range"), size);
  Coding coding;
  if (range.kind == RangeRequest::kWhole) {
    auto chosen = ChooseCoding(exchange, entity, size);
    if (!chosen.ok()) return ErrorResponse(chosen.error());
    coding = std::move(chosen).value();
  }

  Response response;
  response.status = entity.status;
  // The validators below use this same tag, so If-None-Match is compared against the coding
  // actually sent.
  const std::string etag = coding.gzip && !entity.etag.empty() ? GzipEtag(entity.etag) : entity.etag;
  if (!etag.empty()) response.headers.emplace_back("ETag", etag);
  if (ok && exchange.immutable()) {
    response.headers.emplace_back("Cache-Control", kImmutableCacheControl);
  } else if (exchange.face == Exchange::kSite) {
    response.headers.emplace_back("Cache-Control", kRevalidateCacheControl);
  }
  // Vary is sent for every compressible type, even when this answer is identity, because another
  // Accept-Encoding may get gzip.
  if (!entity.stream && IsCompressible(entity.content_type)) response.headers.emplace_back("Vary", "Accept-Encoding");

  Validators validators;
  validators.etag = etag;
  if (ok && exchange.face == Exchange::kSite && exchange.changed) {
    // Never later than the answer itself (a clock set back since the deploy).
    validators.last_modified = std::min(*exchange.changed, exchange.now);
    // The date is strong only when the change is strictly earlier than now; once clamped to now,
    // it is not.
    validators.last_modified_strong = *exchange.changed < exchange.now;
  }
  if (ok) {
    // A 304 returns the headers added so far, with no body.
    switch (EvaluatePreconditions(request, validators, exchange.now)) {
      case Precondition::kNotModified:
        response.status = 304;
        return response;
      case Precondition::kFailed:
        return TextResponse(412, "412 precondition failed");
      case Precondition::kProceed:
        break;
    }
  }
  if (range.kind != RangeRequest::kWhole) {
    const std::string if_range = request.Header("If-Range");
    // When If-Range fails, the whole body is sent. The coding was not chosen above for a ranged
    // request, so this answer goes out as identity.
    if (!if_range.empty() && !IfRangeHolds(if_range, validators, exchange.now)) range.kind = RangeRequest::kWhole;
  }
  if (range.kind == RangeRequest::kUnsatisfiable) {
    Response refused = TextResponse(416, "416 range not satisfiable");
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }

  if (validators.last_modified) {
    response.headers.emplace_back("Last-Modified", FormatHttpDate(*validators.last_modified));
  }
  response.headers.emplace_back("Content-Type", entity.content_type);
  if (!entity.disposition.empty()) response.headers.emplace_back("Content-Disposition", entity.disposition);
  if (ok && entity.ranges) response.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.kind == RangeRequest::kPartial) {
    response.status = 206;
    response.headers.emplace_back("Content-Range", ContentRange(range.first, range.last, size));
    // For example, bytes=0-99 gives a length of 100.
    const std::uint64_t length = range.last - range.first + 1;
    response.content_length = length;
    response.body = Identity(exchange, entity, range.first, length);
    return response;
  }
  // A stream's length is unknown, so it gets no Content-Length and is never compressed.
  if (entity.stream) {
    response.body = std::move(entity.stream);
    return response;
  }
  if (coding.gzip) {
    response.headers.emplace_back("Content-Encoding", "gzip");
    if (coding.compressed) {
      response.content_length = coding.compressed->size();
      response.body = std::make_unique<StringBody>(std::move(*coding.compressed));
    } else {
      // The compressed size is not known ahead, so no Content-Length is set.
      response.body = std::make_unique<GzipBody>(Identity(exchange, entity, 0, size));
    }
    return response;
  }
  response.content_length = size;
  response.body = Identity(exchange, entity, 0, size);
  return response;
}

}  // namespace velmora::gateway
