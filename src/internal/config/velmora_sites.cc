/*
 * Maps a site record's three JSON members onto its string fields and decodes the service's site
 * list through the shared JSON record reader.
 */
#include "internal/config/velmora_sites.h"

namespace velmora::config {

codec::JsonFields VelmoraSiteFields(VelmoraSite& site) {
  return {{"id", &site.Id}, {"site", &site.Site}, {"cid", &site.Cid}};
}

base::Result<VelmoraSites> ParseVelmoraSites(std::string_view text) {
  VelmoraSites sites;
  base::Status status = codec::ReadJsonRecords(text, &sites, VelmoraSiteFields);
  if (!status.ok()) return status.error();
  return sites;
}

}  // namespace velmora::config
