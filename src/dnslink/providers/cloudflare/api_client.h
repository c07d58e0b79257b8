// A client of Cloudflare's API, version 4, over the program's HttpClient.
//
// Every request carries the authentication of the client's mode and
// "Content-Type: application/json". Requests are paced to at most four a
// second (bursts of one). A request that fails in transport or is answered
// with 429 or a status of 500 or more is sent again up to three more times,
// after 1, 2 and 4 seconds. The key and the token never appear in an error.
//
// Ownership: the client borrows the HttpClient and the Timing of its
// Connection, which must outlive it. One client serves one thread.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_CLIENT_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_CLIENT_H_

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "dnslink/providers/cloudflare/timing.h"
#include "dnslink/providers/cloudflare/url_query.h"
#include "http/http_client.h"

namespace velmora::dnslink::cloudflare {

// Where and how requests go, and who is told of a request that fails for
// good: "GET /zones?name=example.com&per_page=50 answered 403 (Invalid
// access token (9109))", "... got no answer (<transport error>)". Unset:
// nobody.
struct Connection {
  http::HttpClient* http = nullptr;
  std::string base_url;  // e.g. https://api.cloudflare.com/client/v4, no trailing "/"
  Timing timing;
  std::function<void(const std::string& trouble)> trouble = {};
};

struct Zone {
  std::string id;
  std::string name;
};

struct DnsRecord {
  std::string id;
  std::string type;
  std::string name;
  std::string content;
};

class ApiClient {
 public:
  // Token mode: "Authorization: Bearer <token>". An empty token is refused
  // with "invalid credentials: API Token must not be empty".
  static base::Result<ApiClient> WithToken(const Connection& connection, std::string token);
  // Key mode: X-Auth-Key and X-Auth-Email. An empty key or e-mail is refused
  // with "invalid credentials: key & email must not be empty".
  static base::Result<ApiClient> WithKey(const Connection& connection, std::string key, std::string email);

  // GET /zones?name=<name>&per_page=50: the zones of the answer.
  base::Result<std::vector<Zone>> ListZones(const std::string& name);
  // GET /zones/<zone>/dns_records?name=<name>&page=<n>&type=<type>, page
  // after page while the answer's page is below its total page count.
  base::Result<std::vector<DnsRecord>> ListDnsRecords(const std::string& zone_id, const std::string& name,
                                                      const std::string& type);
  // POST /zones/<zone>/dns_records with `body` (JSON text).
  base::Status CreateDnsRecord(const std::string& zone_id, const std::string& body);
  // PATCH /zones/<zone>/dns_records/<record> with `body` (JSON text).
  base::Status PatchDnsRecord(const std::string& zone_id, const std::string& record_id, const std::string& body);

 private:
  ApiClient(const Connection& connection, std::vector<http::Header> auth_headers);

  // Sends one request with pacing and retries; the body of a successful
  // answer, or the error text of a failed one.
  base::Result<std::string> Send(const std::string& method, const std::string& path_and_query,
                                 const std::string& body);

  const Connection* connection_;
  std::vector<http::Header> auth_headers_;
  Pacer pacer_;
};

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_API_CLIENT_H_
