/*
 * Checks Punycode encoding and decoding against fixed vectors in both directions, and checks the
 * domain conversions label by label, covering lower-casing, malformed input and labels that are
 * left as they are.
 */
#include "dnslink/providers/cloudflare/idna.h"

#include <gtest/gtest.h>

namespace velmora::dnslink::cloudflare {
namespace {

// One vector, checked both ways: encoding `unicode` must give exactly `punycode`, and decoding
// `punycode` must give back exactly `unicode`.
struct PunycodeCase {
  std::u32string unicode;
  std::string punycode;
};

// Vectors of RFC 3492 section 7.1 and common domain labels.
const PunycodeCase kPunycodeCases[] = {
    {U"bücher", "bcher-kva"},
    {U"münchen", "mnchen-3ya"},
    {U"日本語", "wgv71a119e"},
    {U"ü", "tda"},
    {U"abc", "abc-"},
    {U"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {U"3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", "3B-ww4c5e180e575a65lsy2b"},
    {U"\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064a\u061f",
     "egbpdaj6bu4bxfgehfvwxn"},
    {U"\U0001F600", "e28h"},
};

TEST(Punycode, EncodesAndDecodesTheVectors) {
  for (const PunycodeCase& c : kPunycodeCases) {
    EXPECT_EQ(PunycodeEncode(c.unicode), c.punycode);
    EXPECT_EQ(PunycodeDecode(c.punycode), c.unicode) << c.punycode;
  }
}

TEST(Punycode, RejectsBrokenText) {
  // Each input must fail to decode: a truncated tail, a non-ASCII byte, a long run of digits, and
  // a character outside the base-36 digit set after the delimiter.
  for (const char* bad : {"bcher-kv", "b\xc3\xbc-kva", "999999999999", "abc-!"}) {
    EXPECT_EQ(PunycodeDecode(bad), std::nullopt) << bad;
  }
}

struct DomainCase {
  std::string unicode;
  std::string ascii;
};

TEST(Domain, ConvertsLabelByLabel) {
  const DomainCase cases[] = {
      {"example.com", "example.com"},
      {"Example.COM", "Example.COM"},  // plain ASCII travels unchanged
      {"_dnslink.www.b\xc3\xbc" "cher.example", "_dnslink.www.xn--bcher-kva.example"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.jp", "xn--wgv71a119e.jp"},
      {"", ""},
      {"a..b", "a..b"},
  };
  // Every case is checked in both directions, so the ASCII form must convert back to exactly the
  // input; the empty name and "a..b" show that empty labels survive both ways.
  for (const DomainCase& c : cases) {
    EXPECT_EQ(DomainToAscii(c.unicode), c.ascii) << c.unicode;
    EXPECT_EQ(DomainToUnicode(c.ascii), c.unicode) << c.ascii;
  }
}

TEST(Domain, LowerCasesNonAsciiLabelsBeforeEncoding) {
  // The literal is split after "\x9c" because a hex escape is greedy and would otherwise take the
  // following "C" as another hex digit; the ASCII capitals are lowered too, which is why the
  // result matches the lower-case vector.
  EXPECT_EQ(DomainToAscii("B\xc3\x9c" "CHER.example"), "xn--bcher-kva.example");  // BÜCHER
  EXPECT_EQ(DomainToAscii("\xd0\x9f\xd0\xa0\xd0\x98\xd0\x9c\xd0\x95\xd0\xa0.rf"),  // ПРИМЕР
            DomainToAscii("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.rf"));  // пример
}

TEST(Domain, KeepsWhatItCannotConvert) {
  // The byte 0xFF never occurs in UTF-8, so this label is not UTF-8 and passes through unchanged.
  EXPECT_EQ(DomainToAscii("bad\xff.example"), "bad\xff.example");
  EXPECT_EQ(DomainToUnicode("XN--bcher-kva.example"), "b\xc3\xbc" "cher.example");
  EXPECT_EQ(DomainToUnicode("xn--!!.example"), "xn--!!.example");
}

}  // namespace
}  // namespace velmora::dnslink::cloudflare
