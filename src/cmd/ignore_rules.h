// Patterns of entries to leave out of a publication, in the syntax of
// .gitignore files: one pattern a line; blank lines and lines starting with
// "#" are skipped; trailing blanks are dropped unless escaped with "\"; "!"
// re-includes what an earlier pattern left out; a trailing "/" matches
// directories only; a pattern with a "/" at its start or in its middle is
// matched against the whole path from the folder's top ("/" at the start
// only anchors), any other against the last name at any depth; "*" matches
// within one name, "?" one character of a name, "[...]" one character of a
// set ("[a-z]", "[!...]" or "[^...]" for the others); "**" as a whole name
// matches any number of names ("**/x", "a/**/x", "a/**"); "\" takes the next
// character as it is. The last pattern that matches decides.
//
// A directory left out is not looked into, so nothing below it can be
// re-included (as with git). Not thread-safe; read-only after Add.
#ifndef VELMORA_CMD_IGNORE_RULES_H_
#define VELMORA_CMD_IGNORE_RULES_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmd {

class IgnoreRules {
 public:
  // Adds the patterns of a file's text (LF or CR LF lines), after those
  // added before.
  void Add(std::string_view text);

  bool empty() const { return patterns_.empty(); }

  // Whether the entry at `path` (names joined with "/" from the folder's
  // top) is left out; `directory` says whether it is a directory.
  bool Ignored(std::string_view path, bool directory) const;

 private:
  struct Pattern {
    std::string glob;
    bool negated = false;
    bool directory_only = false;
    bool whole_path = false;  // matched against the whole path, else against the last name
  };

  std::vector<Pattern> patterns_;
};

// Whether `glob` matches all of `text` as described above ("*", "?", "[...]"
// stop at "/"; "**" as a whole name crosses it).
bool GlobMatch(std::string_view glob, std::string_view text);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_IGNORE_RULES_H_
