// Beast's HTTP/1 parser filling a Request directly (no fields container, no
// allocation for a head like the one before it), with the framing checks
// Beast 1.81 leaves to its user: exactly one Host (none only in HTTP/1.0),
// a Transfer-Encoding only without Content-Length, ending in chunked and
// only in HTTP/1.1, short chunk extensions, and a chunked body's cap.
//
// One parser per request: make it, ParseHead, then (for a chunked body)
// PutChunked until it is done. The head must have passed HeadScan first.
#ifndef VELMORA_SERVER_REQUEST_PARSER_H_
#define VELMORA_SERVER_REQUEST_PARSER_H_

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/http_server.h"

namespace velmora::server {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // `out` is filled by ParseHead (its header slots reused); `body` receives
  // a chunked body, at most `max_body` bytes of it.
  RequestParser(Request& out, std::string& body, std::size_t max_body);

  // Parses the whole head. 0 when it is sound, else the status to refuse
  // it with (400; 501 for a transfer coding other than chunked).
  int ParseHead(std::string_view head);
  // Feeds bytes of a chunked body; returns how many it took (it stops at
  // the body's end), or sets `status` (400, or 413 past the cap).
  std::size_t PutChunked(std::string_view bytes, int& status);

  bool http11() const { return version_ == 11; }

 private:
  using Text = boost::beast::string_view;
  void on_request_impl(boost::beast::http::verb, Text method, Text target, int version,
                       boost::beast::error_code& ec) override;
  void on_response_impl(int, Text, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field name, Text name_text, Text value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
  std::size_t on_body_impl(Text body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, Text extensions, boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, Text body, boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  // Sets `ec` and the status to answer.
  void Refuse(int status, boost::beast::error_code& ec);

  Request& out_;
  std::string& body_;
  const std::size_t max_body_;
  std::size_t fields_ = 0;  // header slots of out_ filled
  int version_ = 0;
  int hosts_ = 0;
  bool has_transfer_encoding_ = false;
  bool has_content_length_ = false;
  std::string transfer_codings_;  // every Transfer-Encoding value, joined by ","
  int refusal_ = 0;
};

// The path of a request target (what precedes "?"), percent-decoded into
// `out`; a "%" not followed by two hex digits stays as it is.
void DecodePath(std::string_view target, std::string& out);

}  // namespace velmora::server

#endif  // VELMORA_SERVER_REQUEST_PARSER_H_
