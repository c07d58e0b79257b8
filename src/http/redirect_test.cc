/*
 * Checks IsRedirect and RedirectedRequest without a network. It covers which statuses redirect,
 * how the method and body change with the status, and which headers survive depending on whether
 * the target origin equals the first.
 */
#include "http/redirect.h"

#include <gtest/gtest.h>

namespace velmora::http {
namespace {

// These two origins differ only in host; the test below builds origins that differ in scheme and
// port.
const Origin kApi{"https", "api.example", "443"};
const Origin kOther{"https", "cdn.example", "443"};

HttpRequest Post() {
  return {"POST", "https://api.example/site/set",
          {{"Authorization", "Bearer t"}, {"X-Client", "c"}, {"Cookie", "k=v"},
           {"Content-Type", "application/json"}},
          "{\"id\":\"1\"}"};
}

TEST(Redirect, Statuses) {
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirect(status)) << status;
  for (int status : {200, 300, 304, 305, 306, 400}) EXPECT_FALSE(IsRedirect(status)) << status;
}

TEST(Redirect, MethodAndBody) {
  struct Case {
    std::string method;
    int status;
    std::string want_method;
    bool keeps_body;
  };
  // Each case pairs a method and status with the expected method; the body and Content-Type come
  // along only in the 307 and 308 cases.
  const Case cases[] = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
      {"PUT", 303, "GET", false},  {"POST", 307, "POST", true}, {"PUT", 308, "PUT", true},
      {"GET", 302, "GET", false},
  };
  for (const Case& c : cases) {
    HttpRequest req = Post();
    req.method = c.method;
    HttpRequest next = RedirectedRequest(req, c.status, "https://api.example/b", kApi, kApi);
    EXPECT_EQ(next.method, c.want_method) << c.method << " " << c.status;
    EXPECT_EQ(next.url, "https://api.example/b");
    EXPECT_EQ(next.body, c.keeps_body ? req.body : "") << c.method << " " << c.status;
    bool has_type = false;
    for (const auto& h : next.headers) has_type |= h.first == "Content-Type";
    EXPECT_EQ(has_type, c.keeps_body) << c.method << " " << c.status;
  }
}

TEST(Redirect, CredentialsStayWithTheFirstOrigin) {
  HttpRequest same = RedirectedRequest(Post(), 307, "https://api.example/b", kApi, kApi);
  EXPECT_EQ(same.headers, Post().headers);

  // Each differs from kApi in one part (host, scheme or port), and each loses Authorization and
  // Cookie while the other headers keep their order.
  const Origin others[] = {kOther, {"http", "api.example", "443"}, {"https", "api.example", "8443"}};
  for (const Origin& target : others) {
    HttpRequest next = RedirectedRequest(Post(), 307, "https://x/b", kApi, target);
    std::vector<Header> want{{"X-Client", "c"}, {"Content-Type", "application/json"}};
    EXPECT_EQ(next.headers, want) << target.scheme << "://" << target.host << ":" << target.port;
  }
}

TEST(Redirect, CloudflareKeyStaysWithTheFirstOrigin) {
  HttpRequest req{"GET", "https://api.example/zones",
                  {{"X-Auth-Key", "k"}, {"X-Auth-Email", "e@x"}, {"Content-Type", "application/json"}}, ""};
  // The same origin keeps both Cloudflare headers, but a 302 drops Content-Type, which leaves two.
  EXPECT_EQ(RedirectedRequest(req, 302, "https://api.example/z", kApi, kApi).headers.size(), 2u);
  std::vector<Header> none = RedirectedRequest(req, 307, "https://cdn.example/", kApi, kOther).headers;
  EXPECT_EQ(none, (std::vector<Header>{{"Content-Type", "application/json"}}));
}

TEST(Redirect, HeaderNamesMatchWithoutCase) {
  HttpRequest req{"GET", "https://api.example/a", {{"authorization", "Bearer t"}, {"COOKIE", "x"}}, ""};
  // Lower-case and upper-case names are still taken as credentials and dropped.
  EXPECT_TRUE(RedirectedRequest(req, 302, "https://cdn.example/", kApi, kOther).headers.empty());
}

}  // namespace
}  // namespace velmora::http
