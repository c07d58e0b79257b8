// Text made safe for a man page, and a page template filled in.
#ifndef VELMORA_PACKAGING_MAN_ROFF_H_
#define VELMORA_PACKAGING_MAN_ROFF_H_

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::man {

// `text` as roff prints it literally: backslashes as \e, hyphens as \-, and a
// line that would start with "." or "'" (a request) guarded with \&.
std::string Escape(std::string_view text);

// `page` with every @NAME@ replaced by values.at("NAME"). A placeholder with
// no value, or an "@" that opens no placeholder, is an error naming it, so a
// template and its generator cannot drift apart unnoticed.
base::Result<std::string> FillTemplate(std::string_view page,
                                       const std::map<std::string, std::string>& values);

// Writes the template at `template_path`, filled in, to `output_path`.
base::Status FillFile(const std::string& template_path, const std::string& output_path,
                      const std::map<std::string, std::string>& values);

}  // namespace velmora::man

#endif  // VELMORA_PACKAGING_MAN_ROFF_H_
