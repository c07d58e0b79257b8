/*
 * Serves a subset of the Cloudflare v4 API on loopback under /client/v4: listing zones, and
 * listing, creating and patching DNS records, each answered in Cloudflare's JSON envelope. Every
 * request passes through Serve, which logs it, answers with the first queued fault whose path part
 * matches, and checks the credentials before it calls the route's handler. Tests set zones,
 * records, credentials, the record page size and faults through the public members, and read the
 * log back. The single mutex mu_ guards all of this state between the test's thread and the
 * server's threads.
 */
#include "tests/support/fake_cloudflare.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"

namespace velmora::testing {
namespace {

using nlohmann::json;

constexpr const char* kBase = "/client/v4";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// result_info is added only when it is given: the list replies carry it, single-record replies do
// not.
json Envelope(json result, json result_info = nullptr) {
  json out = {{"success", true}, {"errors", json::array()}, {"messages", json::array()}, {"result", std::move(result)}};
  if (!result_info.is_null()) out["result_info"] = std::move(result_info);
  return out;
}

std::string ErrorBody(int code, const std::string& message) {
  return json{{"success", false},
              {"errors", json::array({{{"code", code}, {"message", message}}})},
              {"messages", json::array()},
              {"result", nullptr}}
      .dump();
}

void Reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

// An unparsable or out-of-range value gives the fallback, and numbers below 1 become 1. For
// example, page=0 or page=-3 both give page 1.
int IntParam(const httplib::Request& req, const char* name, int fallback) {
  if (!req.has_param(name)) return fallback;
  try {
    return std::max(1, std::stoi(req.get_param_value(name)));
  } catch (const std::exception&) {
    return fallback;
  }
}

// One page of `items`, with Cloudflare's result_info.
json Page(const std::vector<json>& items, int page, int per_page) {
  const int total = static_cast<int>(items.size());
  // Ceiling division: 45 items at 20 per page give 3 pages, and page 3 holds items 40 to 44. A
  // page past the end gives an empty result with the same totals.
  const int total_pages = (total + per_page - 1) / per_page;
  json result = json::array();
  for (int i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i) result.push_back(items[i]);
  json info = {{"page", page},
               {"per_page", per_page},
               {"total_pages", total_pages},
               {"count", result.size()},
               {"total_count", total}};
  return Envelope(std::move(result), std::move(info));
}

json RecordJson(const FakeDnsRecord& r) {
  return {{"id", r.id}, {"type", r.type}, {"name", r.name}, {"content", r.content}, {"ttl", 1}, {"proxied", false}};
}

}  // namespace

FakeCloudflare::FakeCloudflare() : server_(std::make_unique<httplib::Server>()) {
  // One request per connection: no idle connection holds up the destructor.
  server_->set_keep_alive_max_count(1);
  // Wraps a member handler so that every route goes through Serve (logging, faults, authorization)
  // first.
  auto route = [this](Handler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) { Serve(handler, req, res); };
  };
  server_->Get(std::string(kBase) + "/zones", route(&FakeCloudflare::ListZones));
  server_->Get(std::string(kBase) + R"(/zones/([^/]+)/dns_records)", route(&FakeCloudflare::ListRecords));
  server_->Post(std::string(kBase) + R"(/zones/([^/]+)/dns_records)", route(&FakeCloudflare::CreateRecord));
  server_->Patch(std::string(kBase) + R"(/zones/([^/]+)/dns_records/([^/]+))", route(&FakeCloudflare::PatchRecord));
  port_ = StartOnLoopback(*server_, &thread_, "fake cloudflare");
}

FakeCloudflare::~FakeCloudflare() {
  server_->stop();
  thread_.join();
}

std::string FakeCloudflare::url() const { return "http://127.0.0.1:" + std::to_string(port_) + kBase; }

void FakeCloudflare::AllowToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  tokens_.push_back(token);
}

void FakeCloudflare::AllowKey(const std::string& key, const std::string& email) {
  std::lock_guard<std::mutex> lock(mu_);
  keys_.emplace_back(key, email);
}

std::string FakeCloudflare::AddZone(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  char id[40];
  // IDs are 32 hex digits from one counter shared by zones and records, so no two IDs handed out
  // are equal. For example, counter 10 gives 31 zeros followed by "a". The 40-byte buffer holds
  // the 32 digits and the terminator.
  std::snprintf(id, sizeof id, "%032x", next_id_++);
  zones_.push_back(ZoneEntry{.id = id, .name = name, .records = {}});
  return id;
}

std::string FakeCloudflare::AddRecord(const std::string& zone_id, const std::string& type, const std::string& name,
                                      const std::string& content) {
  std::lock_guard<std::mutex> lock(mu_);
  char id[40];
  std::snprintf(id, sizeof id, "%032x", next_id_++);
  // zone_id must name a zone already added by AddZone, since FindZone returns nullptr for any
  // other.
  FindZone(zone_id)->records.push_back(FakeDnsRecord{.id = id, .type = type, .name = name, .content = content});
  return id;
}

std::vector<FakeDnsRecord> FakeCloudflare::Records(const std::string& zone_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const ZoneEntry& zone : zones_) {
    if (zone.id == zone_id) return zone.records;
  }
  return {};
}

void FakeCloudflare::SetRecordsPerPage(int per_page) {
  std::lock_guard<std::mutex> lock(mu_);
  records_per_page_ = per_page;
}

// count copies of the fault are queued. Each copy is used once, by the first request whose path
// contains path_part, and an empty path_part matches any path.
void FakeCloudflare::FailNext(int count, int status, const std::string& body, const std::string& path_part) {
  std::lock_guard<std::mutex> lock(mu_);
  for (int i = 0; i < count; ++i) faults_.push_back(Fault{.status = status, .body = body, .path_part = path_part});
}

void FakeCloudflare::FailNextWithError(int count, int status, int code, const std::string& message,
                                       const std::string& path_part) {
  FailNext(count, status, ErrorBody(code, message), path_part);
}

std::vector<CloudflareRequest> FakeCloudflare::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

// Works on a copy of the log taken under the lock, and keeps the non-GET requests in the order
// they arrived.
std::vector<CloudflareRequest> FakeCloudflare::Changes() const {
  std::vector<CloudflareRequest> changes;
  for (CloudflareRequest& r : Requests()) {
    if (r.method != "GET") changes.push_back(std::move(r));
  }
  return changes;
}

void FakeCloudflare::Serve(Handler handler, const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Headers are stored under lowercase names, so tests can look them up whatever case the client
    // sent. The query is cut from the raw target, because req.path does not hold it.
    CloudflareRequest logged{.method = req.method, .path = req.path, .query = "", .headers = {}, .body = req.body};
    std::size_t q = req.target.find('?');
    if (q != std::string::npos) logged.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) logged.headers[Lower(name)] = value;
    log_.push_back(std::move(logged));
    auto fault = std::find_if(faults_.begin(), faults_.end(),
                              [&](const Fault& f) { return req.path.find(f.path_part) != std::string::npos; });
    // Faults are checked before authorization, so a queued fault answers even a request with wrong
    // credentials, and that request is still logged.
    if (fault != faults_.end()) {
      Reply(res, fault->status, fault->body);
      faults_.erase(fault);
      return;
    }
    // The handler runs after the lock is released, because every handler takes mu_ itself and
    // std::mutex is not recursive.
    if (!Authorized(req)) return Reply(res, 403, ErrorBody(10000, "Authentication error"));
  }
  (this->*handler)(req, res);
}

// Called with mu_ held. A bearer token must equal an allowed token exactly. Otherwise the
// X-Auth-Key and X-Auth-Email pair must equal an allowed pair, and a request with no X-Auth-Key
// header fails even when an allowed key is empty.
bool FakeCloudflare::Authorized(const httplib::Request& req) const {
  const std::string bearer = "Bearer ";
  std::string auth = req.get_header_value("Authorization");
  if (auth.rfind(bearer, 0) == 0 &&
      std::find(tokens_.begin(), tokens_.end(), auth.substr(bearer.size())) != tokens_.end()) {
    return true;
  }
  std::pair<std::string, std::string> key{req.get_header_value("X-Auth-Key"), req.get_header_value("X-Auth-Email")};
  return req.has_header("X-Auth-Key") && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

FakeCloudflare::ZoneEntry* FakeCloudflare::FindZone(const std::string& id) {
  for (ZoneEntry& zone : zones_) {
    if (zone.id == id) return &zone;
  }
  return nullptr;
}

void FakeCloudflare::ListZones(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(mu_);
  // An absent name parameter reads as empty and lists every zone; otherwise names are compared
  // without regard to case.
  const std::string name = Lower(req.get_param_value("name"));
  std::vector<json> items;
  for (const ZoneEntry& zone : zones_) {
    if (name.empty() || Lower(zone.name) == name) {
      items.push_back({{"id", zone.id}, {"name", zone.name}, {"status", "active"}});
    }
  }
  Reply(res, 200, Page(items, IntParam(req, "page", 1), IntParam(req, "per_page", 20)).dump());
}

void FakeCloudflare::ListRecords(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(mu_);
  ZoneEntry* zone = FindZone(req.matches[1]);
  if (zone == nullptr) return Reply(res, 404, ErrorBody(7003, "Could not route to " + req.path));
  const std::string name = Lower(req.get_param_value("name"));
  const std::string type = req.get_param_value("type");
  std::vector<json> items;
  for (const FakeDnsRecord& r : zone->records) {
    if ((name.empty() || Lower(r.name) == name) && (type.empty() || r.type == type)) items.push_back(RecordJson(r));
  }
  // Without a per_page parameter, records_per_page_ applies, so a test can force a client through
  // several pages.
  Reply(res, 200, Page(items, IntParam(req, "page", 1), IntParam(req, "per_page", records_per_page_)).dump());
}

void FakeCloudflare::CreateRecord(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(mu_);
  ZoneEntry* zone = FindZone(req.matches[1]);
  if (zone == nullptr) return Reply(res, 404, ErrorBody(7003, "Could not route to " + req.path));
  // With exceptions off, bad JSON yields a discarded value. is_object rejects it, and the reply is
  // a 400.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.value("type", json()).is_string() || !body.value("name", json()).is_string() ||
      !body.value("content", json()).is_string()) {
    return Reply(res, 400, ErrorBody(9207, "Request body is invalid."));
  }
  char id[40];
  std::snprintf(id, sizeof id, "%032x", next_id_++);
  // Only type, name and content are kept; RecordJson always reports ttl 1 and not proxied.
  FakeDnsRecord record{.id = id, .type = body["type"], .name = body["name"], .content = body["content"]};
  zone->records.push_back(record);
  Reply(res, 200, Envelope(RecordJson(record)).dump());
}

void FakeCloudflare::PatchRecord(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(mu_);
  ZoneEntry* zone = FindZone(req.matches[1]);
  if (zone == nullptr) return Reply(res, 404, ErrorBody(7003, "Could not route to " + req.path));
  auto record = std::find_if(zone->records.begin(), zone->records.end(),
                             [&](const FakeDnsRecord& r) { return r.id == req.matches[2]; });
  if (record == zone->records.end()) return Reply(res, 404, ErrorBody(81044, "Record does not exist."));
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) return Reply(res, 400, ErrorBody(9207, "Request body is invalid."));
  // Only members present with string values change the record. Other members and non-string values
  // are ignored, and the id never changes.
  for (auto [member, field] : {std::pair{"type", &record->type}, std::pair{"name", &record->name},
                               std::pair{"content", &record->content}}) {
    if (body.contains(member) && body[member].is_string()) *field = body[member];
  }
  Reply(res, 200, Envelope(RecordJson(*record)).dump());
}

}  // namespace velmora::testing
