// The boolean flags of one command and the parsing of its words.
//
// Words follow the usual long/short rules: "--name" and "--name=value",
// "-n" and "-n=value", grouped shorthands such as "-th"; flags may stand
// anywhere among the words; "--" ends the flags and every word after it is
// an argument; "-" alone is an argument. A value is one of 1 t T TRUE true
// True 0 f F FALSE false False. The error texts are the ones the user sees
// after "Error: ".
#ifndef VELMORA_CLI_FLAG_SET_H_
#define VELMORA_CLI_FLAG_SET_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::cli {

struct Flag {
  std::string name;
  char shorthand = '\0';  // '\0' when the flag has no short form
  std::string usage;
  bool value = false;
};

class FlagSet {
 public:
  // Declares a flag, false until set. `shorthand` may be '\0'.
  void AddBool(std::string name, char shorthand, std::string usage);

  // The declared flag, or nullptr.
  const Flag* Lookup(std::string_view name) const;
  const Flag* ShorthandLookup(char shorthand) const;
  // The flag's value; false for a flag that is not declared.
  bool GetBool(std::string_view name) const;
  bool empty() const { return flags_.empty(); }
  // The declared flags in name order.
  std::vector<const Flag*> Sorted() const;

  // Sets the flags named in `words`; the other words become Args(). Stops at
  // the first bad word.
  base::Status Parse(const std::vector<std::string>& words);
  // The words that are not flags, in order, after a successful Parse.
  const std::vector<std::string>& Args() const { return args_; }

  // One line per flag in name order, each ending in a line break:
  // "  -h, --help" (or "      --name" without a short form), then spaces so
  // that every help text starts three columns after the longest flag column.
  std::string Usages() const;

 private:
  Flag* Find(std::string_view name);
  Flag* FindShort(char shorthand);
  base::Status Set(Flag& flag, std::string_view value);
  base::Status ParseLong(const std::string& word);
  base::Status ParseShort(const std::string& word);

  std::vector<Flag> flags_;        // in declaration order
  std::vector<std::string> args_;
};

// The value of a boolean word as above, or an error in the form
// strconv.ParseBool: parsing "x": invalid syntax.
base::Result<bool> ParseBool(std::string_view text);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_FLAG_SET_H_
