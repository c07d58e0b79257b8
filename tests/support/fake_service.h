// A fake of the hosted service on 127.0.0.1, for the end-to-end tests and
// for tests of the request functions: the API endpoints (token/verify,
// site/get, site/verify, site/set) and the upload endpoints (init, upload,
// commit) on one ephemeral port, served by cpp-httplib on its own threads.
//
// Behaviour:
//   token/verify  {"token":t}: 200 with the user record of a known token
//                 (compact JSON, the answer's accessToken as configured), 401
//                 for an unknown token, 400 for a body that is not JSON.
//   other calls   need "Authorization: Bearer <accessToken of a user>"
//                 (401 otherwise).
//   site/get      200 with the user's sites as [{"id","site","cid"}].
//   site/verify   {"site":name}: 200 when the user has a site of that name, else 403.
//   site/set      {"id",...,"cid"}: 200 and the site's cid updated when the
//                 user has a site of that id, else 403.
//   init          {"name","root"}: 200 {"id":"req-<n>"}.
//   upload        each part must be a complete, valid CARv1 whose single root
//                 is the root opened by init for its X-Request (or, for an
//                 unknown or empty request id, its own root) and whose blocks
//                 all hang from that root; 200 {"cid":"<root>"}, else 400.
//                 The blocks are kept per request id (a raw leaf by its
//                 CID alone: the checks only follow links).
//   commit        {"id"}: 202 when every block reachable from the request's
//                 root has arrived, else 400.
//
// Faults injected by a test take the place of the normal answer.
//
// cpp-httplib drops request headers whose value is empty: an empty
// X-Request does not show in the log, and the fake takes a missing one as
// the empty request id.
//
// Thread safety: every public member may be called from any thread while
// the server runs; `mu_` guards all state below it.
#ifndef VELMORA_TESTS_SUPPORT_FAKE_SERVICE_H_
#define VELMORA_TESTS_SUPPORT_FAKE_SERVICE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velmora::testing {

struct FakeUser {
  std::string token;         // the token the user types
  std::string uid;
  std::string email;
  std::string display_name;
  std::string access_token;  // the answer's "accessToken"; "" means the typed token
};

struct FakeSite {
  std::string id;
  std::string site;
  std::string cid;
};

// An answer that replaces the normal one. Unset members keep the normal
// behaviour: a fault with only a delay (or a hold) delays the normal answer.
struct Fault {
  std::optional<int> status{};
  std::optional<std::string> body{};      // raw body, e.g. "not json" or {"cid":"bafy..."}
  std::chrono::milliseconds delay{0};     // before answering; cut short when the fake stops
  bool held = false;                      // not answered before FakeService::Release lets it go
  bool close_connection = false;          // promise a body, then drop the connection
  std::vector<std::pair<std::string, std::string>> headers{};  // added to the answer, e.g. Retry-After
  int times = 0;  // when not 0, only the first `times` requests to the path get it (SetFault)
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t body_size = 0;
  std::string body;  // empty for uploads (their blocks are kept instead)
  std::size_t body_hash = 0;  // of an upload's body: the same part sent again has the same hash
  std::chrono::steady_clock::time_point arrived;   // when the whole request was in
  std::chrono::steady_clock::time_point answered;  // when the answer was ready (after any delay)
  int status = 0;    // the status answered

  // The value of a header (name matched without regard to case).
  std::optional<std::string> Header(const std::string& name) const;
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>", the API and the upload base address alike.
  std::string url() const;
  int port() const { return port_; }

  void AddUser(FakeUser user);
  // Gives the site to the user whose answered access token is `access_token`.
  void AddSite(const std::string& access_token, FakeSite site);
  std::vector<FakeSite> Sites(const std::string& access_token) const;

  // Every request to `path` ("/token/verify", "/upload", ...) gets `fault`.
  void SetFault(const std::string& path, Fault fault);
  // Only the n-th upload (1-based, in order of arrival) gets `fault`.
  void SetUploadFault(int n, Fault fault);
  void ClearFaults();
  // Lets `answers` held answers go: those waiting now, and those that come
  // later while some of the count is left.
  void Release(int answers);

  std::vector<LoggedRequest> Requests() const;
  std::vector<LoggedRequest> Requests(const std::string& path) const;
  // The most uploads that were in the server at the same time.
  int MaxUploadsInFlight() const;
  // Whether the blocks received for `request_id` hold the whole DAG of its root.
  bool Complete(const std::string& request_id) const;

 private:
  struct Upload {
    std::string root;  // text form of the root CID
    std::map<std::string, std::string> blocks;  // CID bytes -> block bytes
  };

  void Route();
  void Answer(const httplib::Request& req, httplib::Response& res);
  // The fault for this request, if any; counts uploads.
  std::optional<Fault> FaultFor(const std::string& path);
  void Normal(const httplib::Request& req, httplib::Response& res);
  const FakeUser* Caller(const httplib::Request& req) const;
  void VerifyToken(const httplib::Request& req, httplib::Response& res);
  void PutUpload(const httplib::Request& req, httplib::Response& res);
  bool CompleteLocked(const Upload& upload) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable wake_cv_;  // signalled when stopping_ is set or releases_ grows
  bool stopping_ = false;
  int releases_ = 0;  // held answers that may go
  std::vector<FakeUser> users_;
  std::map<std::string, std::vector<FakeSite>> sites_;  // by access token
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> faults_given_;  // by path, for Fault::times
  std::map<int, Fault> upload_faults_;
  int uploads_seen_ = 0;
  int uploads_in_flight_ = 0;
  int max_uploads_in_flight_ = 0;
  int next_request_ = 1;
  std::map<std::string, Upload> uploads_;  // by request id
  std::vector<LoggedRequest> log_;
};

// The environment of a user whose home is `home` (UserEnv) with the API and
// upload base addresses pointing at `service`, for RunVelmora.
std::map<std::string, std::string> ServiceEnv(const std::string& home, const FakeService& service);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_FAKE_SERVICE_H_
