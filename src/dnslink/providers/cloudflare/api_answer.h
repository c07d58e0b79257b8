// Reading Cloudflare's answers: the JSON envelope
// {"success":..,"errors":[{"code":..,"message":..}],"result":..,"result_info":{..}}
// and the error texts of failed answers.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_ANSWER_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_ANSWER_H_

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace velmora::dnslink::cloudflare {

// The error of an answer whose status is 400 or more:
//   above 500: "HTTP status %d: service failure";
//   otherwise "HTTP status %d", then ": " and the listed messages joined by
//   ", " (each followed by " (%d)" with its code when the code is not 0);
//   a body that is not such JSON: "error unmarshalling the JSON response
//   error body: " and the JSON reader's text.
base::Error StatusError(int status, const std::string& body);

// Parses the body of a successful answer; a body that is not JSON gives
// "error unmarshalling the JSON response: " and the reader's text.
base::Result<nlohmann::json> ParseAnswer(const std::string& body);

// The error for an answer whose JSON does not have the expected shape.
base::Error ShapeError(const std::string& what);

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_ANSWER_H_
