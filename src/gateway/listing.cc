/*
 * Builds the HTML page for a directory and the HTML escaping it shares with other pages. The page
 * has a title from the escaped path, a parent link unless at the root, and one row per entry. Each
 * link is the name escaped as a URL segment and then for HTML, so a quote in a name cannot end the
 * href attribute.
 */
#include "gateway/listing.h"

#include "gateway/url_path.h"

namespace velmora::gateway {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  // The reserve is only a lower bound, since escaping can lengthen the text but never shortens it.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string DirectoryListing(const std::string& path, bool is_root, const std::vector<ipfs::DirEntry>& entries) {
  const std::string title = EscapeHtml(path);
  std::string page =
      "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of " + title +
      "</title>\n</head>\n<body>\n<h1>Index of " + title + "</h1>\n<table>\n";
  if (!is_root) page += "<tr><td><a href=\"../\">..</a></td><td></td></tr>\n";
  for (const ipfs::DirEntry& entry : entries) {
    page += "<tr><td><a href=\"./" + EscapeHtml(EscapeSegment(entry.name)) + "\">" + EscapeHtml(entry.name) +
            "</a></td><td>" + std::to_string(entry.tsize) + "</td></tr>\n";
  }
  page += "</table>\n</body>\n</html>\n";
  return page;
}

}  // namespace velmora::gateway
