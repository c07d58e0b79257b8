#include "tests/support/fake_service.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>

#include "car/car_reader.h"
#include "ipfs/cid.h"
#include "tests/support/dag_links.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

using nlohmann::json;

// Compares ASCII case-insensitively. Each char is cast to unsigned char before tolower, which is
// undefined for negative values. "Content-Type" and "content-type" match; strings of different
// length fail before any char is compared.
bool EqualFold(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The string member `key` of a JSON object text, or nullopt.
std::optional<std::string> StringMember(const std::string& body, const char* key) {
  // With exceptions off, text that is not JSON parses to a discarded value, which fails is_object.
  // So "not json", {"key":1} and a missing key all give nullopt.
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return std::nullopt;
  return doc[key].get<std::string>();
}

void Reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

}  // namespace

// A linear scan in logged order: when a name appears twice, the first value wins.
std::optional<std::string> LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
  Route();
  server_->set_keep_alive_timeout(1);
  port_ = StartOnLoopback(*server_, &thread_, "fake service");
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // stopping_ is set under mu_ so that the wait predicates see it. The notify comes before
    // stop() so handler threads sleeping in a delay or a hold return, and the server thread can
    // finish and be joined.
    stopping_ = true;
  }
  wake_cv_.notify_all();  // ends the delays and holds still running
  server_->stop();
  thread_.join();
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::string> ServiceEnv(const std::string& home, const FakeService& service) {
  std::map<std::string, std::string> env = UserEnv(home);
  env["VELMORA_API_URL"] = service.url();
  env["VELMORA_UPLOAD_URL"] = service.url();
  return env;
}

void FakeService::AddUser(FakeUser user) {
  // A user given only a typed token answers with that token as access token, so Caller and sites_
  // find them by it.
  if (user.access_token.empty()) user.access_token = user.token;
  std::lock_guard<std::mutex> lock(mu_);
  users_.push_back(std::move(user));
}

void FakeService::AddSite(const std::string& access_token, FakeSite site) {
  std::lock_guard<std::mutex> lock(mu_);
  sites_[access_token].push_back(std::move(site));
}

std::vector<FakeSite> FakeService::Sites(const std::string& access_token) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sites_.find(access_token);
  return it == sites_.end() ? std::vector<FakeSite>{} : it->second;
}

void FakeService::SetFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_[path] = std::move(fault);
  // Resets the count so a replaced fault with `times` starts again from its first request.
  faults_given_[path] = 0;
}

void FakeService::SetUploadFault(int n, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  upload_faults_[n] = std::move(fault);
}

void FakeService::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
  faults_given_.clear();
  upload_faults_.clear();
}

void FakeService::Release(int answers) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Releases add up: when no handler is waiting, the count carries over to holds that arrive
    // later.
    releases_ += answers;
  }
  wake_cv_.notify_all();
}

std::vector<LoggedRequest> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::vector<LoggedRequest> FakeService::Requests(const std::string& path) const {
  std::vector<LoggedRequest> out;
  // Copies the log under the lock, then filters the copy without it.
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

int FakeService::MaxUploadsInFlight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return max_uploads_in_flight_;
}

bool FakeService::Complete(const std::string& request_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = uploads_.find(request_id);
  return it != uploads_.end() && CompleteLocked(it->second);
}

void FakeService::Route() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
}

void FakeService::Answer(const httplib::Request& req, httplib::Response& res) {
  const bool upload = req.path == "/upload";
  std::size_t index;
  {
    std::lock_guard<std::mutex> lock(mu_);
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = req.path;
    for (const auto& header : req.headers) {
      // cpp-httplib adds these for its own bookkeeping; they were not sent.
      if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" ||
          header.first == "LOCAL_ADDR" || header.first == "LOCAL_PORT") {
        continue;
      }
      entry.headers.push_back(header);
    }
    entry.body_size = req.body.size();
    // An upload's body is not kept, only its size and a hash, so the log stays small for large
    // parts. Sending the same part twice gives equal hashes.
    if (!upload) entry.body = req.body;
    if (upload) entry.body_hash = std::hash<std::string>{}(req.body);
    entry.arrived = std::chrono::steady_clock::now();
    // An index rather than a pointer, because later push_backs by other handlers may move the
    // vector's storage before this entry is updated.
    index = log_.size();
    log_.push_back(std::move(entry));
    // The pre-increment counts this upload first: with 2 already in, the count becomes 3 and the
    // maximum is raised to at least 3.
    if (upload) max_uploads_in_flight_ = std::max(max_uploads_in_flight_, ++uploads_in_flight_);
  }

  // FaultFor takes mu_ itself, so it is called only after the logging block has released the lock.
  std::optional<Fault> fault = FaultFor(req.path);
  if (fault && fault->delay.count() > 0) {
    std::unique_lock<std::mutex> lock(mu_);
    // The wait ends early only when the fake stops; otherwise the full delay passes.
    wake_cv_.wait_for(lock, fault->delay, [this] { return stopping_; });
  }
  if (fault && fault->held) {
    std::unique_lock<std::mutex> lock(mu_);
    // Each held answer uses up one release. One woken by shutdown with no release left goes on
    // without taking any.
    wake_cv_.wait(lock, [this] { return stopping_ || releases_ > 0; });
    if (releases_ > 0) --releases_;
  }
  if (fault && fault->close_connection) {
    res.status = fault->status.value_or(200);
    // The status and a 64-byte Content-Length go out, then the provider fails at once. The client
    // sees the connection end with no body.
    res.set_content_provider(
        64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  } else if (fault && (fault->status || fault->body)) {
    // A status alone gives an empty body, and a body alone gives status 200.
    Reply(res, fault->status.value_or(200), fault->body.value_or(""));
  } else {
    // A fault with only a delay, a hold or headers ends here, with the normal answer.
    Normal(req, res);
  }
  if (fault) {
    for (const auto& [name, value] : fault->headers) res.set_header(name, value);
  }

  std::lock_guard<std::mutex> lock(mu_);
  log_[index].status = res.status;
  log_[index].answered = std::chrono::steady_clock::now();
  // The count drops only after the answer is ready, so delayed and held uploads still count as in
  // flight.
  if (upload) --uploads_in_flight_;
}

std::optional<Fault> FakeService::FaultFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path == "/upload") {
    // Every upload is counted, with or without faults, and ClearFaults does not reset the count,
    // so n is the arrival order over the whole run. An upload fault for n takes precedence over a
    // path fault.
    int n = ++uploads_seen_;
    if (auto it = upload_faults_.find(n); it != upload_faults_.end()) return it->second;
  }
  if (auto it = faults_.find(path); it != faults_.end()) {
    // The count is post-incremented. With times 2, the first two requests (counts 0 and 1) get the
    // fault and the third (2 >= 2) gets none. With times 0 the fault always applies.
    if (it->second.times != 0 && faults_given_[path]++ >= it->second.times) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

const FakeUser* FakeService::Caller(const httplib::Request& req) const {
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return nullptr;
  // 7 is the length of "Bearer "; the prefix must match in exactly that case.
  std::string token = auth.substr(7);
  // Reads users_ without locking: every caller holds mu_.
  for (const FakeUser& user : users_) {
    if (user.access_token == token) return &user;
  }
  return nullptr;
}

void FakeService::Normal(const httplib::Request& req, httplib::Response& res) {
  // An unknown path gets 404 before a wrong method gets 405, and both come before authentication.
  static const std::map<std::string, std::string> kMethods = {
      {"/token/verify", "POST"}, {"/site/get", "GET"}, {"/site/verify", "POST"}, {"/site/set", "POST"},
      {"/init", "POST"},         {"/upload", "PUT"},   {"/commit", "POST"}};
  auto method = kMethods.find(req.path);
  if (method == kMethods.end()) return Reply(res, 404, R"({"error":"not found"})");
  if (method->second != req.method) return Reply(res, 405, R"({"error":"method not allowed"})");
  // These two take mu_ themselves, so they are dispatched before the lock below. token/verify
  // needs no bearer token.
  if (req.path == "/token/verify") return VerifyToken(req, res);
  if (req.path == "/upload") return PutUpload(req, res);

  std::lock_guard<std::mutex> lock(mu_);
  const FakeUser* user = Caller(req);
  if (user == nullptr) return Reply(res, 401, R"({"error":"unauthorized"})");
  // operator[] makes an empty list for a user without sites, so site/get answers [].
  std::vector<FakeSite>& sites = sites_[user->access_token];

  if (req.path == "/site/get") {
    json list = json::array();
    for (const FakeSite& s : sites) list.push_back({{"id", s.id}, {"site", s.site}, {"cid", s.cid}});
    return Reply(res, 200, list.dump());
  }
  if (req.path == "/site/verify") {
    auto name = StringMember(req.body, "site");
    bool owns = name && std::any_of(sites.begin(), sites.end(), [&](const FakeSite& s) { return s.site == *name; });
    return owns ? Reply(res, 200, "{}") : Reply(res, 403, R"({"error":"forbidden"})");
  }
  if (req.path == "/site/set") {
    auto id = StringMember(req.body, "id");
    auto cid = StringMember(req.body, "cid");
    for (FakeSite& s : sites) {
      // Both members are required: a request missing either one gets 403 even when a site has that
      // id.
      if (id && cid && s.id == *id) {
        s.cid = *cid;
        return Reply(res, 200, "{}");
      }
    }
    return Reply(res, 403, R"({"error":"forbidden"})");
  }
  if (req.path == "/init") {
    auto root = StringMember(req.body, "root");
    if (!root || !StringMember(req.body, "name")) return Reply(res, 400, R"({"error":"bad request"})");
    // Ids run "req-1", "req-2", and so on. The name must be present but is not kept.
    std::string id = "req-" + std::to_string(next_request_++);
    uploads_[id].root = *root;
    return Reply(res, 200, json{{"id", id}}.dump());
  }
  // "/commit"
  auto id = StringMember(req.body, "id");
  auto it = id ? uploads_.find(*id) : uploads_.end();
  if (it == uploads_.end() || !CompleteLocked(it->second)) return Reply(res, 400, R"({"error":"incomplete"})");
  // 202 with an empty body.
  res.status = 202;
}

void FakeService::VerifyToken(const httplib::Request& req, httplib::Response& res) {
  auto token = StringMember(req.body, "token");
  if (!token) return Reply(res, 400, R"({"error":"bad request"})");
  std::lock_guard<std::mutex> lock(mu_);
  for (const FakeUser& user : users_) {
    if (user.token == *token) {
      json record = {{"uid", user.uid},
                     {"email", user.email},
                     {"displayName", user.display_name},
                     {"accessToken", user.access_token}};
      return Reply(res, 200, record.dump());
    }
  }
  Reply(res, 401, R"({"error":"invalid token"})");
}

void FakeService::PutUpload(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Caller(req) == nullptr) return Reply(res, 401, R"({"error":"unauthorized"})");
  }
  // cpp-httplib drops a header whose value is empty, so an absent X-Request
  // stands for the empty request id (the client's own tests check that it
  // is sent).
  if (req.get_header_value("Content-Type") != "application/car" || !req.has_header("Content-Length")) {
    return Reply(res, 400, R"({"error":"bad upload headers"})");
  }
  base::Result<car::Car> part = car::ReadCar(req.body);
  if (!part.ok()) return Reply(res, 400, json{{"error", part.error().message()}}.dump());
  std::map<std::string, std::string> blocks;
  // A raw leaf links to nothing, so its CID is all the checks need; keeping
  // only the CID keeps the fake small when a benchmark sends gigabytes.
  for (const car::Block& b : part->blocks) {
    // Raw blocks keep an empty value. emplace keeps the first copy when a part repeats a CID.
    blocks.emplace(b.cid.bytes(), b.cid.codec() == ipfs::kCodecRaw ? std::string() : std::string(b.data));
  }
  if (!Connected(part->root.bytes(), blocks)) return Reply(res, 400, R"({"error":"part not connected"})");

  // A missing header reads as "", so all uploads without one share the entry for the empty request
  // id.
  std::string request_id = req.get_header_value("X-Request");
  std::lock_guard<std::mutex> lock(mu_);
  Upload& upload = uploads_[request_id];
  // Without an init, the first part for an id opens it with its own root.
  if (upload.root.empty()) upload.root = part->root.String();
  if (upload.root != part->root.String()) return Reply(res, 400, R"({"error":"root differs from init"})");
  // merge moves only CIDs not yet present, so blocks already held for the request are kept.
  upload.blocks.merge(blocks);
  Reply(res, 200, json{{"cid", upload.root}}.dump());
}

bool FakeService::CompleteLocked(const Upload& upload) const {
  base::Result<ipfs::Cid> root = ipfs::Cid::FromString(upload.root);
  // A root that does not parse as a CID counts as incomplete.
  return root.ok() && Reachable(root->bytes(), upload.blocks).complete;
}

}  // namespace velmora::testing
