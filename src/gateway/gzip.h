// gzip content coding (RFC 9110, section 8.4.1.3) through zlib: whole
// texts for the small files kept compressed in memory, and a body that
// compresses another one piece by piece for the rest.
#ifndef VELMORA_GATEWAY_GZIP_H_
#define VELMORA_GATEWAY_GZIP_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gateway/message.h"

namespace velmora::gateway {

// Whether answers of `content_type` are worth compressing: text, JSON, XML,
// SVG and WebAssembly.
bool IsCompressible(std::string_view content_type);

// `text` as one gzip member, at zlib's default level.
base::Result<std::string> Gzip(std::string_view text);

// The pieces of `inner`, compressed as one gzip member at a fast level. The
// compressed length is not known ahead, so the answer goes chunked.
class GzipBody : public Body {
 public:
  explicit GzipBody(std::unique_ptr<Body> inner);
  ~GzipBody() override;
  GzipBody(const GzipBody&) = delete;
  GzipBody& operator=(const GzipBody&) = delete;

  base::Result<std::string> Next() override;

 private:
  struct Stream;
  std::unique_ptr<Body> inner_;
  std::unique_ptr<Stream> stream_;
  bool finished_ = false;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_GZIP_H_
