/*
 * Turns text into roff that prints literally and fills @NAME@ placeholders in a man page template.
 * Escape works character by character, tracking whether the next character begins a line;
 * FillTemplate scans pairs of "@" and copies the text between placeholders; FillFile reads a
 * template file whole, fills it through FillTemplate and writes the result.
 */
#include "man/roff.h"

#include <fstream>
#include <sstream>

namespace velmora::man {

std::string Escape(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // Only the first character of the text, or one right after a newline, is guarded, so "mid.dot"
    // passes unchanged.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

base::Result<std::string> FillTemplate(std::string_view page,
                                       const std::map<std::string, std::string>& values) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = page.find('@', pos);
    if (open == std::string_view::npos) break;
    // An "@" with no later "@" fails; "@@" gives an empty name, which must then be a key in
    // values.
    std::size_t close = page.find('@', open + 1);
    if (close == std::string_view::npos) return base::Error("unclosed @ in template");
    std::string name(page.substr(open + 1, close - open - 1));
    auto it = values.find(name);
    if (it == values.end()) return base::Error("no value for @" + name + "@");
    out.append(page.substr(pos, open - pos));
    out += it->second;
    // pos moves past the closing "@", so a replaced value is never rescanned for placeholders.
    pos = close + 1;
  }
  out.append(page.substr(pos));
  return out;
}

base::Status FillFile(const std::string& template_path, const std::string& output_path,
                      const std::map<std::string, std::string>& values) {
  std::ifstream in(template_path, std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  // A template that cannot be opened leaves in failed, which this check catches.
  if (!in) return base::Error("cannot read " + template_path);
  base::Result<std::string> filled = FillTemplate(page.str(), values);
  if (!filled) return base::Error(template_path + ": " + filled.error().message());
  std::ofstream out(output_path, std::ios::binary);
  out << *filled;
  out.close();
  // close flushes the stream first, so a failed write shows in out's state here.
  if (!out) return base::Error("cannot write " + output_path);
  return base::OkStatus();
}

}  // namespace velmora::man
