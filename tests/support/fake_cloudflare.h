// A fake of Cloudflare's API, version 4, on 127.0.0.1 (ephemeral port), for
// the DNSLink tests: zones and DNS records, token and key authentication,
// paging, Cloudflare's JSON envelope and error list, a request log and fault
// injection.
//
// Thread safety: the server runs on its own thread; every public member may
// be called from the test's thread while it runs. `mu_` guards all state.
#ifndef VELMORA_TESTS_SUPPORT_FAKE_CLOUDFLARE_H_
#define VELMORA_TESTS_SUPPORT_FAKE_CLOUDFLARE_H_

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velmora::testing {

struct FakeDnsRecord {
  std::string id;
  std::string type;
  std::string name;
  std::string content;
};

struct CloudflareRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // as sent, without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class FakeCloudflare {
 public:
  FakeCloudflare();
  ~FakeCloudflare();
  FakeCloudflare(const FakeCloudflare&) = delete;
  FakeCloudflare& operator=(const FakeCloudflare&) = delete;

  // The API base address: http://127.0.0.1:<port>/client/v4
  std::string url() const;

  // Credentials the fake accepts; any other gets 403 with code 10000.
  void AllowToken(const std::string& token);
  void AllowKey(const std::string& key, const std::string& email);

  // Adds a zone (the same name may be added twice); returns its id.
  std::string AddZone(const std::string& name);
  // Adds a record to a zone; returns its id.
  std::string AddRecord(const std::string& zone_id, const std::string& type, const std::string& name,
                        const std::string& content);
  // The records of a zone, in the order they were made.
  std::vector<FakeDnsRecord> Records(const std::string& zone_id) const;
  // Page size of the DNS record listing when the request names none (default 100).
  void SetRecordsPerPage(int per_page);

  // The next `count` requests whose path contains `path_part` ("" for any)
  // are logged and answered with `status` and `body` instead of being served.
  void FailNext(int count, int status, const std::string& body, const std::string& path_part = "");
  // As FailNext, with Cloudflare's error envelope holding one error.
  void FailNextWithError(int count, int status, int code, const std::string& message,
                         const std::string& path_part = "");

  std::vector<CloudflareRequest> Requests() const;
  // Only the requests that change something (POST, PATCH, PUT, DELETE).
  std::vector<CloudflareRequest> Changes() const;

 private:
  struct Fault {
    int status;
    std::string body;
    std::string path_part;
  };
  using Handler = void (FakeCloudflare::*)(const httplib::Request&, httplib::Response&);
  struct ZoneEntry {
    std::string id;
    std::string name;
    std::vector<FakeDnsRecord> records;
  };

  // Logs the request, then answers with a fault, refuses it, or serves it
  // with `handler`.
  void Serve(Handler handler, const httplib::Request& req, httplib::Response& res);
  bool Authorized(const httplib::Request& req) const;
  void ListZones(const httplib::Request& req, httplib::Response& res);
  void ListRecords(const httplib::Request& req, httplib::Response& res);
  void CreateRecord(const httplib::Request& req, httplib::Response& res);
  void PatchRecord(const httplib::Request& req, httplib::Response& res);
  ZoneEntry* FindZone(const std::string& id);

  mutable std::mutex mu_;
  std::vector<std::string> tokens_;
  std::vector<std::pair<std::string, std::string>> keys_;
  std::vector<ZoneEntry> zones_;
  int next_id_ = 1;
  int records_per_page_ = 100;
  std::deque<Fault> faults_;
  std::vector<CloudflareRequest> log_;

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_FAKE_CLOUDFLARE_H_
