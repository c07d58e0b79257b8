/*
 * Builds Content-Disposition values: the filename as a quoted ASCII copy, plus a percent-escaped
 * filename* only when that copy differs, and picks inline or attachment from a query's filename
 * and download parameters.
 */
#include "gateway/disposition.h"

#include <optional>

#include "codec/percent.h"
#include "gateway/url_path.h"

namespace velmora::gateway {

std::string ContentDisposition(bool attachment, std::string_view filename) {
  std::string out = attachment ? "attachment" : "inline";
  if (filename.empty()) return out;
  std::string ascii;
  for (char c : filename) {
    const auto u = static_cast<unsigned char>(c);
    // Each byte is replaced on its own, so a two-byte UTF-8 letter such as "é" becomes two
    // underscores.
    ascii.push_back(u < 0x20 || u >= 0x7f || c == '"' || c == '\\' ? '_' : c);
  }
  out += "; filename=\"" + ascii + "\"";
  if (ascii != filename) out += "; filename*=UTF-8''" + codec::PercentEscape(filename);
  return out;
}

std::string DispositionFromQuery(std::string_view query) {
  const std::optional<std::string> filename = QueryParam(query, "filename");
  const bool download = QueryParam(query, "download") == "true";
  if (!filename && !download) return "";
  return ContentDisposition(download, filename.value_or(""));
}

}  // namespace velmora::gateway
