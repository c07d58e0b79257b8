// VelmoraSites: the list of the user's sites as the service sends it (a JSON
// array of objects with "id", "site" and "cid"), in the service's order.
#ifndef VELMORA_INTERNAL_CONFIG_VELMORA_SITES_H_
#define VELMORA_INTERNAL_CONFIG_VELMORA_SITES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/json_record.h"

namespace velmora::config {

struct VelmoraSite {
  std::string Id;
  std::string Site;
  std::string Cid;

  bool operator==(const VelmoraSite&) const = default;
};

using VelmoraSites = std::vector<VelmoraSite>;

// The element's JSON members in order: id, site, cid. The fields point into
// `site`, which must outlive them.
codec::JsonFields VelmoraSiteFields(VelmoraSite& site);

// Decodes a JSON array of sites; null gives an empty list. On failure the
// error carries the reader's text (bounded, no input quoted).
base::Result<VelmoraSites> ParseVelmoraSites(std::string_view text);

}  // namespace velmora::config

#endif  // VELMORA_INTERNAL_CONFIG_VELMORA_SITES_H_
