/*
 * Feeds sequences of console reads to ConsoleDecoder and compares the output of each read,
 * including the end-of-input nullopt.
 */
#include "platform/console_input_win32.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Names the end-of-input result so the expected tables read as either text or kEnd.
constexpr std::nullopt_t kEnd = std::nullopt;

TEST(ConsoleDecoderTest, HandsOutEachReadAsUtf8) {
  const std::wstring grin{wchar_t(0xd83d), wchar_t(0xde00)};  // U+1F600, one surrogate pair
  struct Case {
    const char* what;
    std::vector<std::wstring> reads;
    std::vector<std::optional<std::string>> texts;
  } cases[] = {
      {"a line", {L"vm_tok\r\n"}, {"vm_tok\r\n"}},
      {"letters outside ASCII", {L"b\u00fccher.example\r\n"}, {"b\xc3\xbc" "cher.example\r\n"}},
      {"a pair split between two reads", {L"a" + grin.substr(0, 1), grin.substr(1) + L"\r\n"},
       {"a", "\xf0\x9f\x98\x80\r\n"}},
      {"nothing read", {L""}, {""}},
      {"Ctrl-Z that begins the input", {L"\x1a\r\n"}, {kEnd}},
      {"Ctrl-Z that begins a later line", {L"2\r\n", L"\x1a\r\n"}, {"2\r\n", kEnd}},
      {"Ctrl-Z inside a line is text", {L"a\x1a\r\n"}, {"a\x1a\r\n"}},
      {"Ctrl-Z where a long line goes on", {L"abc", L"\x1a\r\n"}, {"abc", "\x1a\r\n"}},
  };
  for (const Case& c : cases) {
    // A new decoder for each case, so the carry and line-start state never leak between cases.
    ConsoleDecoder decoder;
    std::vector<std::optional<std::string>> texts;
    // In the split-pair case, "a" plus a high surrogate decodes to "a", and the low half completes
    // U+1F600 on the next read.
    for (const std::wstring& read : c.reads) texts.push_back(decoder.Decode(read));
    EXPECT_EQ(texts, c.texts) << c.what;
  }
}

}  // namespace
}  // namespace velmora::platform
