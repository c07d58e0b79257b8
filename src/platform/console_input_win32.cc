/*
 * Decodes each console read from UTF-16 to UTF-8, holding back a trailing high surrogate for the
 * next read.
 */
#include "platform/console_input_win32.h"

#include <utility>

#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

constexpr wchar_t kCtrlZ = 0x1a;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }

}  // namespace

std::optional<std::string> ConsoleDecoder::Decode(std::wstring_view units) {
  if (units.empty()) return std::string();
  // Ctrl-Z counts only when the previous read ended its line; anywhere else it is text.
  if (line_start_ && units.front() == kCtrlZ) return std::nullopt;
  line_start_ = units.back() == L'\n';
  std::wstring text = std::move(carry_);
  text.append(units);
  carry_.clear();
  if (IsHighSurrogate(text.back())) {
    carry_ = text.back();
    text.pop_back();
  }
  return Narrow(text);
}

}  // namespace velmora::platform
