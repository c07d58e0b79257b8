// Quoting as the command-line errors show words: the same escapes as Go's
// strconv.Quote and strconv.QuoteRune, and the back-quoted list form that
// "Unknown help topic" prints.
#ifndef VELMORA_CLI_GO_QUOTE_H_
#define VELMORA_CLI_GO_QUOTE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

// "text" with \" and \\ escaped, \a \b \f \n \r \t \v for those controls,
// \xNN for other ASCII controls and for bytes that are not valid UTF-8,
// \uNNNN or \UNNNNNNNN for code points that do not print (C1 controls,
// format characters, separators other than the space, private use and
// non-characters); every other character as it is.
std::string QuoteString(std::string_view text);

// 'c' for one byte taken as the code point of the same number (a byte of
// 0xC3 shows as 'Ã'), escaped as QuoteString would, with \' for the quote.
std::string QuoteByte(unsigned char byte);

// [`a` `b`]: each word between back-quotes, or quoted as QuoteString when
// it holds a back-quote, a control other than the tab, a byte that is not
// valid UTF-8 or a byte-order mark.
std::string BackquoteList(const std::vector<std::string>& words);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_GO_QUOTE_H_
