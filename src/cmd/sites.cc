/*
 * Makes the site calls to the service: listing the user's sites, checking a site, and pushing a
 * project's updated record. Each call builds its request with NewServiceRequest and treats a
 * failure there as no stored login. It then sends the request through CallService on the
 * background context. postSiteRequest holds the shared path for the two POSTs.
 */
#include "cmd/sites.h"

#include <utility>

#include "base/console.h"
#include "cmd/service.h"
#include "cmd/service_call.h"
#include "http/http_client.h"
#include "sync/context.h"

namespace velmora::cmd {
namespace {

constexpr const char* kNotLoggedIn = "❌ No one is currently logged in";

// Sends a site request that carries a JSON body and succeeds on 200 only.
// The answer's body is not looked at.
base::Status postSiteRequest(const std::string& path, std::string body) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("POST", ApiUrl() + path, "application/json", std::move(body));
  // Any failure to build the request is reported as not logged in, whatever its cause.
  if (!request.ok()) {
    base::PrintLine(kNotLoggedIn);
    return base::Error("not logged in");
  }
  base::Result<http::HttpResponse> response =
      CallService({"POST " + path, 200}, *request, *sync::Context::Background());
  if (!response.ok()) {
    base::PrintLine(response.error().message());
    return response.error();
  }
  // A reply with another status returns without printing anything, unlike getSites.
  if (response->status != 200) return base::Error("status not 200");
  return base::OkStatus();
}

}  // namespace

// The fields point into `data`, so `data` must outlive them; cid comes after the config's own
// fields.
codec::JsonFields SiteDataFields(SiteData& data) {
  codec::JsonFields fields = config::VelmoraConfigFields(data.config);
  fields.push_back({"cid", &data.CID});
  return fields;
}

base::Result<config::VelmoraSites> getSites() {
  base::Result<http::HttpRequest> request = NewServiceRequest("GET", ApiUrl() + "/site/get", "", "");
  if (!request.ok()) {
    base::PrintLine(kNotLoggedIn);
    return base::Error("auth error");
  }
  base::Result<http::HttpResponse> response =
      CallService({"GET /site/get", 200}, *request, *sync::Context::Background());
  if (!response.ok()) {
    base::PrintLine(response.error().message());
    // The transport error's text is printed, but a fixed short error is returned, while
    // postSiteRequest returns the original error.
    return base::Error("http error");
  }
  if (response->status != 200) {
    base::PrintLine(std::to_string(response->status));
    base::PrintLine("❌ An error occurred getting your sites");
    return base::Error("http resp error");
  }
  base::Result<config::VelmoraSites> sites = config::ParseVelmoraSites(response->body);
  if (!sites.ok()) {
    base::PrintLine(sites.error().message());
    return base::Error("resp decode");
  }
  return sites;
}

base::Status verifySite(const std::string& site) {
  return postSiteRequest("/site/verify", SiteVerifyBody(site));
}

base::Status setSiteRemote(const SiteData& data) {
  // SiteDataFields needs a mutable record, so it borrows a local copy, which lives until the body
  // has been written.
  SiteData copy = data;
  return postSiteRequest("/site/set", codec::WriteJsonCompact(SiteDataFields(copy)));
}

}  // namespace velmora::cmd
