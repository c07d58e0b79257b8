/*
 * Picks a Content-Type for a file, either from its name's extension through a fixed table or from
 * its first bytes. SniffContentType tries byte signatures at the start, then the RIFF/WEBP and
 * ftyp layouts, then HTML tags and an XML declaration after leading whitespace. It falls back to
 * binary or UTF-8 text depending on control bytes. Both functions return the first match in table
 * order.
 */
#include "gateway/content_type.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace velmora::gateway {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// Extensions are stored in lower case and matched after the name's extension is lowered; text
// types carry charset=utf-8.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kByExtension{{
    {"html", kHtml},
    {"htm", kHtml},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", kText},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"ogg", "audio/ogg"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"car", "application/vnd.ipld.car"},
}};

// Signatures at the very start of the bytes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kSignatures{{
    {"%PDF-", "application/pdf"},
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\xff\xd8\xff", "image/jpeg"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {"PK\x03\x04", "application/zip"},
    {"\x1f\x8b\x08", "application/gzip"},
    {"\x1a\x45\xdf\xa3", "video/webm"},
    {std::string_view("OggS\0", 5), "application/ogg"},
    {"ID3", "audio/mpeg"},
}};

// Tags that mark HTML when the text begins with one, then a blank or ">".
constexpr std::array<std::string_view, 17> kHtmlTags{
    "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table",
    "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};

bool StartsWithTag(std::string_view text, std::string_view tag) {
  // The text must hold at least one character after the tag, so "<p" at the very end of the
  // sniffed bytes is no match; the tag is compared without letter case.
  if (text.size() <= tag.size() || !base::EqualFoldAscii(text.substr(0, tag.size()), tag)) return false;
  const char next = text[tag.size()];
  // A comment opener needs no blank after it, so "<!--x" matches, while "<ab" does not match "<a".
  return tag == "<!--" || next == ' ' || next == '>';
}

bool IsBinaryByte(unsigned char c) {
  // Every byte below 0x20 counts as binary except tab, line feed, form feed, carriage return and
  // escape.
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

}  // namespace

std::optional<std::string> ContentTypeByName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name with no dot, or with a final dot, has no extension. "archive.tar.gz" gives "gz", and
  // ".htaccess" gives "htaccess", which has no entry.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  const std::string extension = base::LowerAscii(name.substr(dot + 1));
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return std::string(type);
  }
  return std::nullopt;
}

std::string SniffContentType(std::string_view head) {
  // Only the first kSniffBytes are examined, so a file whose first control byte lies later still
  // sniffs as text.
  head = head.substr(0, kSniffBytes);
  for (const auto& [signature, type] : kSignatures) {
    if (head.substr(0, signature.size()) == signature) return std::string(type);
  }
  // A RIFF start alone is not enough; only WEBP at bytes 8..11 makes it an image.
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") return "image/webp";
  // The first four bytes vary, so only "ftyp" at offsets 4..7 is checked.
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return "video/mp4";
  const std::size_t first = head.find_first_not_of(" \t\n\r\f");
  // Bytes that are all whitespace leave the text empty, which matches no tag.
  const std::string_view text = first == std::string_view::npos ? std::string_view() : head.substr(first);
  for (std::string_view tag : kHtmlTags) {
    if (StartsWithTag(text, tag)) return std::string(kHtml);
  }
  if (text.substr(0, 5) == "<?xml") return "text/xml; charset=utf-8";
  // The binary scan covers the leading whitespace as well, and an empty head falls through to
  // text.
  for (char c : head) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return std::string(kText);
}

}  // namespace velmora::gateway
