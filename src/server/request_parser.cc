#include "server/request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <limits>
#include <vector>

#include "base/text.h"

namespace velmora::server {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kMaxChunkExtensions = 256;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The codings of a Transfer-Encoding list, without blanks and empty items.
std::vector<std::string_view> Codings(std::string_view list) {
  std::vector<std::string_view> codings;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) codings.push_back(item);
  }
  return codings;
}

}  // namespace

RequestParser::RequestParser(Request& out, std::string& body, std::size_t max_body)
    : out_(out), body_(body), max_body_(max_body) {
  // HeadScan has bounded the head already; the body's cap is ours.
  header_limit(std::numeric_limits<std::uint32_t>::max());
  body_limit(boost::none);
}

int RequestParser::ParseHead(std::string_view head) {
  boost::beast::error_code ec;
  const std::size_t used = put(boost::asio::buffer(head.data(), head.size()), ec);
  if (refusal_ != 0) return refusal_;
  if (ec || used != head.size() || !is_header_done()) return 400;
  out_.content_length = content_length() ? std::optional<std::uint64_t>(*content_length()) : std::nullopt;
  return 0;
}

std::size_t RequestParser::PutChunked(std::string_view bytes, int& status) {
  eager(true);
  boost::beast::error_code ec;
  const std::size_t used = put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec && ec != http::error::need_more) status = refusal_ != 0 ? refusal_ : 400;
  return used;
}

void RequestParser::Refuse(int status, boost::beast::error_code& ec) {
  refusal_ = status;
  ec = http::error::bad_value;
}

void RequestParser::on_request_impl(http::verb, Text method, Text target, int version, boost::beast::error_code&) {
  out_.method.assign(method.data(), method.size());
  out_.target.assign(target.data(), target.size());
  DecodePath(out_.target, out_.path);
  out_.host.clear();
  version_ = version;
}

void RequestParser::on_field_impl(http::field name, Text name_text, Text value, boost::beast::error_code& ec) {
  if (is_header_done()) return;  // a trailer of a chunked body: not the request's
  if (name == http::field::host) {
    if (++hosts_ > 1) return Refuse(400, ec);
    out_.host.assign(value.data(), value.size());
  } else if (name == http::field::transfer_encoding) {
    has_transfer_encoding_ = true;
    if (!transfer_codings_.empty()) transfer_codings_ += ',';
    transfer_codings_.append(value.data(), value.size());
  } else if (name == http::field::content_length) {
    has_content_length_ = true;
  }
  // The slots of the request before are reused: their strings keep their
  // buffers.
  if (fields_ < out_.headers.size()) {
    out_.headers[fields_].first.assign(name_text.data(), name_text.size());
    out_.headers[fields_].second.assign(value.data(), value.size());
  } else {
    out_.headers.emplace_back(std::string(name_text), std::string(value));
  }
  ++fields_;
}

void RequestParser::on_header_impl(boost::beast::error_code& ec) {
  out_.headers.resize(fields_);
  if (hosts_ == 0 && version_ == 11) return Refuse(400, ec);
  if (!has_transfer_encoding_) return;
  // A body framed by both, or by codings that do not end in chunked, would
  // be read to a different end by a proxy in front: request smuggling.
  if (has_content_length_ || version_ != 11) return Refuse(400, ec);
  const std::vector<std::string_view> codings = Codings(transfer_codings_);
  if (codings.empty() || !base::EqualFoldAscii(codings.back(), "chunked")) return Refuse(400, ec);
  if (codings.size() > 1) return Refuse(501, ec);  // no coding but chunked is decoded here
}

std::size_t RequestParser::on_body_impl(Text, boost::beast::error_code& ec) {
  // A body of announced length is read by the session, never through here.
  Refuse(400, ec);
  return 0;
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, Text extensions, boost::beast::error_code& ec) {
  if (extensions.size() > kMaxChunkExtensions) return Refuse(400, ec);
  if (size > max_body_ - body_.size()) return Refuse(413, ec);
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, Text body, boost::beast::error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

void DecodePath(std::string_view target, std::string& out) {
  const std::string_view path = target.substr(0, target.find('?'));
  out.clear();
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2])));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
}

}  // namespace velmora::server
