// Content-Disposition (RFC 6266) for the ?filename= and ?download=true of
// the path and subdomain gateways, and for the trustless answers, which are
// always attachments.
#ifndef VELMORA_GATEWAY_DISPOSITION_H_
#define VELMORA_GATEWAY_DISPOSITION_H_

#include <string>
#include <string_view>

namespace velmora::gateway {

// "inline" or "attachment", then `filename` when it is not empty: in ASCII
// with every other byte, control character, quote and backslash as "_",
// and, when that changed it, also as UTF-8 in filename* (RFC 8187).
std::string ContentDisposition(bool attachment, std::string_view filename);

// The header for a deserialized answer with the query `query`: "" when it
// asks for neither a filename nor a download.
std::string DispositionFromQuery(std::string_view query);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_DISPOSITION_H_
