/*
 * Parses the comma lists of Accept and Accept-Encoding into members with weights and parameters.
 * Negotiate uses them, with the query, to decide which trustless format a request wants. ?format=
 * is used when present, and Accept only without it. For a CAR it then checks the car- parameters,
 * dag-scope and entity-bytes. A refusal is recorded in Negotiated with its status instead of being
 * returned as an error, and Negotiate skips the CAR checks once one is set.
 */
#include "gateway/negotiation.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "gateway/url_path.h"

namespace velmora::gateway {
namespace {

// All-blank text gives an empty view; otherwise the result is the span from the first to the last
// non-blank character.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One member of Accept or Accept-Encoding: its name in lower case, its
// parameters (names in lower case, values unquoted) and its weight.
struct Member {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  double weight = 1;

  std::optional<std::string> Param(std::string_view key) const {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

// A weight as RFC 9110 writes it: "0" or "1" with up to three decimals.
std::optional<double> ParseWeight(std::string_view text) {
  // The text is at most five characters ("1.000"), and its first character must be 0 or 1.
  if (text.empty() || (text[0] != '0' && text[0] != '1') || text.size() > 5) return std::nullopt;
  // A second character must be '.', and a bare "0." or "1." is refused.
  if (text.size() > 1 && (text[1] != '.' || text.size() == 2)) return std::nullopt;
  double value = text[0] - '0';
  double scale = 0.1;
  // Each digit after the point adds tenths, then hundredths, then thousandths: "0.25" gives 2*0.1
  // + 5*0.01 = 0.25.
  for (char c : text.substr(std::min<std::size_t>(2, text.size()))) {
    if (c < '0' || c > '9') return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  // Values above 1, such as "1.001" or "1.5", are refused.
  if (value > 1) return std::nullopt;
  return value;
}

// The members of a comma-separated header; a member with a weight that
// does not parse is left out.
std::vector<Member> Members(std::string_view header) {
  std::vector<Member> out;
  std::size_t start = 0;
  // The <= makes a trailing comma or an empty header yield a final empty item, which the
  // empty-name check drops. For example, "a," gives items "a" and "".
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(start, end - start);
    start = end + 1;
    Member member;
    bool good = true;
    std::size_t at = 0;
    // The first ';'-separated piece is the name; each later piece is a parameter.
    for (bool first = true; at <= item.size(); first = false) {
      std::size_t semi = item.find(';', at);
      if (semi == std::string_view::npos) semi = item.size();
      const std::string_view piece = Trim(item.substr(at, semi - at));
      at = semi + 1;
      if (first) {
        member.name = base::LowerAscii(piece);
        continue;
      }
      const std::size_t eq = piece.find('=');
      const std::string key = base::LowerAscii(Trim(piece.substr(0, eq)));
      std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(piece.substr(eq + 1));
      // Surrounding double quotes are stripped, so version="1" compares equal to 1.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (key == "q") {
        auto weight = ParseWeight(value);
        // A q that does not parse drops the whole member; the weight of 0 only fills the field.
        if (!weight) good = false;
        member.weight = weight.value_or(0);
      } else if (!key.empty()) {
        // Parameter values are lowered, so order=DFS still matches "dfs", and a parameter with an
        // empty key is dropped.
        member.params.emplace_back(key, base::LowerAscii(value));
      }
    }
    if (good && !member.name.empty()) out.push_back(std::move(member));
  }
  return out;
}

// Why a CAR with these version, order and dups cannot be given; "" when
// it can. Absent parameters take any value.
std::string CarRefusal(const std::optional<std::string>& version, const std::optional<std::string>& order,
                       const std::optional<std::string>& dups, std::string_view prefix) {
  // Each check applies only when its parameter was sent.
  if (version && *version != "1") return std::string(prefix) + "version: only 1";
  if (order && *order != "dfs" && *order != "unk") return std::string(prefix) + "order: only dfs or unk";
  if (dups && *dups != "n") return std::string(prefix) + "dups: only n";
  return "";
}

void Refuse(Negotiated* out, int status, std::string reason) {
  out->refusal = status;
  out->reason = std::move(reason);
}

// The trustless format Accept asks for: the heaviest raw or CAR member this
// gateway can give (the first of equal weight).
void FromAccept(const Request& request, Negotiated* out) {
  // asked is set by any raw or CAR member with positive weight, even one later refused for its CAR
  // parameters.
  bool asked = false;
  double best = 0;
  for (const Member& member : Members(request.Header("Accept"))) {
    const bool raw = member.name == kRawType;
    if ((!raw && member.name != kCarType) || member.weight <= 0) continue;
    asked = true;
    if (!raw && !CarRefusal(member.Param("version"), member.Param("order"), member.Param("dups"), "").empty()) {
      continue;
    }
    // The strict > keeps the first of equal weights: with CAR and raw both at q=0.5, whichever is
    // listed first wins.
    if (member.weight > best) {
      best = member.weight;
      out->format = raw ? Negotiated::kRaw : Negotiated::kCar;
    }
  }
  out->by_accept = out->format != Negotiated::kDeserialized;
  // Example: an Accept holding only a CAR with version=2 asks for a trustless format but gets
  // none, which gives 406.
  if (asked && !out->by_accept) {
    Refuse(out, 406, "not acceptable: this gateway gives " + std::string(kRawType) + " and " +
                         std::string(kCarAnswerType));
  }
}

void CarParameters(std::string_view query, Negotiated* out) {
  const std::string refusal =
      CarRefusal(QueryParam(query, "car-version"), QueryParam(query, "car-order"), QueryParam(query, "car-dups"),
                 "unsupported car-");
  if (!refusal.empty()) return Refuse(out, 400, refusal);
  if (auto scope = QueryParam(query, "dag-scope")) {
    if (*scope == "block") {
      out->scope = DagScope::kBlock;
    } else if (*scope == "entity") {
      out->scope = DagScope::kEntity;
    } else if (*scope != "all") {
      return Refuse(out, 400, "invalid dag-scope: want block, entity or all");
    }
  }
  if (auto bytes = QueryParam(query, "entity-bytes")) {
    const std::size_t colon = bytes->find(':');
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    if (colon != std::string::npos) {
      from = base::ParseInt(std::string_view(*bytes).substr(0, colon));
      to = base::ParseInt(std::string_view(*bytes).substr(colon + 1));
    }
    // Example: "0:*" gives from 0 and to nullopt, which means up to the end. "5:9" gives both
    // bounds.
    const bool to_end = colon != std::string::npos && bytes->substr(colon + 1) == "*";
    // A missing colon, an unparsable FROM, or a TO that neither parses nor is "*" gives 400.
    if (!from || (!to && !to_end)) return Refuse(out, 400, "invalid entity-bytes: want FROM:TO");
    out->bytes = EntityBytes{*from, to_end ? std::nullopt : to};
    // entity-bytes forces entity scope, even over a dag-scope sent with it.
    out->scope = DagScope::kEntity;
  }
}

}  // namespace

Negotiated Negotiate(const Request& request, std::string_view query) {
  Negotiated out;
  if (auto format = QueryParam(query, "format")) {
    if (*format == "raw") {
      out.format = Negotiated::kRaw;
    } else if (*format == "car") {
      out.format = Negotiated::kCar;
    } else {
      Refuse(&out, 400, "unsupported format");
    }
  } else {
    FromAccept(request, &out);
  }
  // The CAR parameters are read only when a CAR was chosen and nothing was refused so far.
  if (out.refusal == 0 && out.format == Negotiated::kCar) CarParameters(query, &out);
  return out;
}

bool AcceptsGzip(std::string_view header) {
  std::optional<double> gzip;
  std::optional<double> any;
  for (const Member& member : Members(header)) {
    // A later member of the same name overwrites the weight from an earlier one.
    if (member.name == "gzip" || member.name == "x-gzip") gzip = member.weight;
    if (member.name == "*") any = member.weight;
  }
  // An explicit gzip weight wins over "*": "gzip;q=0, *" refuses gzip, and "*" alone with a
  // positive weight accepts it.
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

}  // namespace velmora::gateway
