// What a request asks for beyond its path: a trustless answer (a raw block
// or a CAR, by ?format= or Accept, with the CAR's parameters) and whether it
// takes gzip.
#ifndef VELMORA_GATEWAY_NEGOTIATION_H_
#define VELMORA_GATEWAY_NEGOTIATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/message.h"

namespace velmora::gateway {

inline constexpr std::string_view kRawType = "application/vnd.ipld.raw";
inline constexpr std::string_view kCarType = "application/vnd.ipld.car";
// The only CAR this gateway writes: version 1, blocks depth first, each once.
inline constexpr std::string_view kCarAnswerType = "application/vnd.ipld.car; version=1; order=dfs; dups=n";

enum class DagScope { kAll, kEntity, kBlock };

// entity-bytes=FROM:TO as sent: a negative number counts from the end, TO
// may be "*" (the end).
struct EntityBytes {
  std::int64_t from = 0;
  std::optional<std::int64_t> to;  // nullopt: "*"
};

struct Negotiated {
  enum Format { kDeserialized, kRaw, kCar };
  Format format = kDeserialized;
  bool by_accept = false;  // chosen by Accept, without ?format=
  DagScope scope = DagScope::kAll;
  std::optional<EntityBytes> bytes;
  // Set when the request asks for something this gateway does not give:
  // the status (400 for a query parameter, 406 for Accept) and its text.
  int refusal = 0;
  std::string reason;
};

// The format `request` asks for on the path or subdomain gateway, from its
// `query` (without "?") first and then its Accept header; the CAR
// parameters (dag-scope, entity-bytes, car-version, car-order, car-dups, or
// Accept's version, order and dups) checked against what kCarAnswerType
// gives.
Negotiated Negotiate(const Request& request, std::string_view query);

// Whether the Accept-Encoding header `header` takes gzip: "gzip" (or
// "x-gzip") or "*" with a non-zero weight, gzip not refused by name.
bool AcceptsGzip(std::string_view header);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_NEGOTIATION_H_
