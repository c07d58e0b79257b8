// The gateway by CID, as a table of requests: the path and subdomain
// gateways, their trustless raw and CAR answers, CORS, X-Ipfs-Path and
// X-Ipfs-Roots, Content-Disposition; then the CARs' blocks read back with
// a verifying reader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "car/car_reader.h"
#include "gateway/cid_label.h"
#include "gateway/gateway_fixture_test.h"
#include "gateway/negotiation.h"

namespace velmora::gateway {
namespace {

using testing::Answer;

// Builds on SitesTest and uses its Get, Fill, RunCases and f_. Fill turns placeholders such as
// {site} into CID strings, which Link parses back.
class CidFaceTest : public testing::SitesTest {
 protected:
  // The CIDs of the blocks of the CAR `target` gives, in order, after a
  // verifying read; the header's root first.
  static std::vector<std::string> CarBlocks(const std::string& target, Headers headers = {}) {
    // A failed request or CAR read is recorded by an EXPECT and yields an empty list, so the
    // caller's comparison fails as well.
    const Answer car = Get("127.0.0.1", target, std::move(headers));
    EXPECT_EQ(car.status, 200) << car.body;
    auto read = car::ReadCar(car.body);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message());
    if (!read.ok()) return {};
    // The "root " prefix keeps the header's root apart from the blocks, so one vector comparison
    // checks both the root and the block order.
    std::vector<std::string> out{"root " + read->root.String()};
    for (const car::Block& block : read->blocks) out.push_back(block.cid.String());
    return out;
  }
  static std::string Link(const std::string& cid, std::size_t i) {
    // Returns the CID of link i of the node stored under `cid`; the scope test uses it to name the
    // three leaves of big.bin.
    auto node = ipfs::LoadNode(f_->store, *ipfs::Cid::FromString(cid));
    return node->links.at(i).cid.String();
  }
};

// These strings are written out rather than taken from exchange.h, so a changed constant fails
// here. 29030400 seconds is 336 days.
const char* const kImmutable = "public, max-age=29030400, immutable";
const char* const kCss = "text/css; charset=utf-8";
const char* const kCidMethods = "GET, HEAD, OPTIONS";
const std::string kCarAnswer(kCarAnswerType);

// The filename case decodes a%22b%C3%A9%0D.css into a quote, the two bytes of "é" and a carriage
// return. Each of these four bytes becomes "_", giving a_b___.css, while filename* carries the
// bytes escaped again. A directory with index.html is tagged by the index file's CID, a listing by
// "DirIndex-1_CID-" and the directory's CID, and a gzip answer by the file's CID plus ".gz".
TEST_F(CidFaceTest, PathGateway) {
  // Each row gives a label, the Host, the target, the request headers, the status, the expected
  // headers and the body, and may add a method. Here the roots list one CID per step, site then
  // style.css. A CIDv0 or base36 root keeps its spelling in X-Ipfs-Path but lists the same {site}
  // in X-Ipfs-Roots as the other rows. No _redirects apply, so /old is a plain 404. A bad CID
  // still gets CORS, and a matching If-None-Match gives a 304.
  RunCases({
      {"root without slash", "127.0.0.1:5001", "/ipfs/{site}", {}, 301,
       {{"Location", "/ipfs/{site}/"}, {"Cache-Control", ""}, {"X-Ipfs-Path", "/ipfs/{site}"},
        {"X-Ipfs-Roots", "{site}"}},
       ""},
      {"file", "127.0.0.1:5001", "/ipfs/{site}/style.css", {}, 200,
       {{"Content-Type", kCss}, {"Cache-Control", kImmutable}, {"ETag", "\"{style}\""},
        {"Vary", "Accept-Encoding, Accept"}, {"Last-Modified", ""}, {"X-Ipfs-Path", "/ipfs/{site}/style.css"},
        {"X-Ipfs-Roots", "{site},{style}"}, {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", kCidMethods},
        {"Access-Control-Expose-Headers", "Content-Length, Content-Range, ETag, X-Ipfs-Path, X-Ipfs-Roots"},
        {"X-Frame-Options", ""}, {"Content-Disposition", ""}},
       "h1{color:red}"},
      {"directory index: the roots of the path asked for", "127.0.0.1", "/ipfs/{site}/about/", {}, 200,
       {{"X-Ipfs-Roots", "{site},{about}"}, {"ETag", "\"{aboutindex}\""}}, "<p>about</p>"},
      {"a file by its own CID", "127.0.0.1", "/ipfs/{notes}", {}, 200,
       {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Ipfs-Roots", "{notes}"}, {"X-Ipfs-Path", "/ipfs/{notes}"}},
       "plain words\n"},
      {"a directory by its own CID", "127.0.0.1", "/ipfs/{about}/", {}, 200, {}, "<p>about</p>"},
      {"CIDv0", "127.0.0.1", "/ipfs/{site0}/style.css", {}, 200,
       {{"X-Ipfs-Path", "/ipfs/{site0}/style.css"}, {"X-Ipfs-Roots", "{site},{style}"}}, "h1{color:red}"},
      {"base36", "127.0.0.1", "/ipfs/{site36}/style.css", {}, 200, {}, "h1{color:red}"},
      {"listing", "127.0.0.1", "/ipfs/{site}/docs/", {}, 200,
       {{"ETag", "\"DirIndex-1_CID-{docs}\""}, {"Cache-Control", kImmutable}}, nullptr},
      {"no site rules", "127.0.0.1", "/ipfs/{site}/old", {}, 404, {{"Cache-Control", ""}}, "404 page not found\n"},
      {"rule files are plain files here", "127.0.0.1", "/ipfs/{site}/_redirects", {}, 200, {},
       testing::kRedirects},
      {"a root of no committed DAG", "127.0.0.1", "/ipfs/{unpinned}/", {}, 404, {}, "404 page not found\n"},
      {"bad cid", "127.0.0.1", "/ipfs/notacid/", {}, 400, {{"Access-Control-Allow-Origin", "*"}},
       "invalid cid\n"},
      {"without cid", "127.0.0.1", "/ipfs/", {}, 404, {}, "404 page not found\n"},
      {"?filename= names an inline file", "127.0.0.1", "/ipfs/{site}/style.css?filename=s.css", {}, 200,
       {{"Content-Disposition", "inline; filename=\"s.css\""}, {"Content-Type", kCss}}, "h1{color:red}"},
      {"?download=true", "127.0.0.1", "/ipfs/{site}/style.css?download=true", {}, 200,
       {{"Content-Disposition", "attachment"}}, nullptr},
      {"a filename outside ASCII", "127.0.0.1",
       "/ipfs/{site}/style.css?download=true&filename=a%22b%C3%A9%0D.css", {}, 200,
       {{"Content-Disposition", "attachment; filename=\"a_b___.css\"; filename*=UTF-8''a%22b%C3%A9%0D.css"},
        {"Content-Type", kCss}},
       nullptr},
      {"?filename= does not change the type", "127.0.0.1", "/ipfs/{notes}?filename=x.html", {}, 200,
       {{"Content-Type", "text/plain; charset=utf-8"}}, nullptr},
      {"a worker script with a whole root's scope", "127.0.0.1", "/ipfs/{notes}", {{"Service-Worker", "script"}},
       400, {}, "a service worker's scope must lie within one root: /ipfs/CID/...\n"},
      {"a worker script within a root", "127.0.0.1", "/ipfs/{site}/style.css", {{"Service-Worker", "script"}}, 200,
       {}, nullptr},
      {"preflight", "127.0.0.1", "/ipfs/{site}/style.css", {{"Origin", "https://app.example"},
                                                          {"Access-Control-Request-Method", "GET"}},
       204,
       {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Methods", kCidMethods},
        {"Access-Control-Allow-Headers",
         "Content-Type, Range, User-Agent, X-Requested-With, If-None-Match, If-Modified-Since, If-Range"},
        {"Access-Control-Max-Age", "86400"}, {"Allow", kCidMethods}},
       nullptr, "OPTIONS"},
      {"POST", "127.0.0.1", "/ipfs/{site}/", {}, 405, {{"Allow", kCidMethods}}, "405 method not allowed\n", "POST"},
      {"If-None-Match", "127.0.0.1", "/ipfs/{site}/style.css", {{"If-None-Match", "\"{style}\""}}, 304,
       {{"ETag", "\"{style}\""}, {"Cache-Control", kImmutable}, {"Vary", "Accept-Encoding, Accept"},
        {"Access-Control-Allow-Origin", "*"}, {"X-Ipfs-Roots", "{site},{style}"}, {"Content-Type", ""}},
       nullptr},
      {"gzip by CID", "127.0.0.1", "/ipfs/{site}/big.css", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Encoding", "gzip"}, {"ETag", "\"{bigcss}.gz\""}}, nullptr},
  });
}

// The subdomain face serves the same DAG with the root as the host's first label. Host case is
// ignored, and the root's X-Ipfs-Path ends in "/". A base36 label gets a 301 to the {site} label
// that keeps the port, path and query in a protocol-relative Location.
TEST_F(CidFaceTest, SubdomainGateway) {
  // Unlike the path gateway, _redirects apply here and keep the query: "/old?a=b" goes to
  // "/about/?a=b". A 410 rule serves its page or, when the page is missing, "410 gone". Yet there
  // is no 404.html, _headers leave Cache-Control immutable and add nothing, and a malformed
  // _redirects gives a 500 naming its line.
  RunCases({
      {"root", "{site}.ipfs.localhost:8080", "/", {}, 200,
       {{"Cache-Control", kImmutable}, {"X-Ipfs-Path", "/ipfs/{site}/"}, {"X-Ipfs-Roots", "{site}"},
        {"Access-Control-Allow-Origin", "*"}},
       "<!doctype html><title>home</title>"},
      {"file", "{site}.ipfs.localhost", "/about/", {}, 200, {}, "<p>about</p>"},
      {"upper case is the same host", "{site}.IPFS.LOCALHOST", "/style.css", {}, 200, {}, "h1{color:red}"},
      {"base36 goes to base32", "{site36}.ipfs.localhost:8080", "/docs/notes?x=1", {}, 301,
       {{"Location", "//{site}.ipfs.localhost:8080/docs/notes?x=1"}}, ""},
      {"CIDv0 cannot be a label", "{site0}.ipfs.localhost", "/", {}, 400, {{"Location", ""}},
       "invalid cid: a subdomain needs the CIDv1 in base32 (a host name loses the letter case of base58 and "
       "CIDv0)\n"},
      {"not a CID", "hello.ipfs.localhost", "/", {}, 400, {}, nullptr},
      {"a root of no committed DAG", "{unpinned}.ipfs.localhost", "/", {}, 404, {}, "404 page not found\n"},
      {"_redirects applies", "{site}.ipfs.localhost", "/old?a=b", {}, 301, {{"Location", "/about/?a=b"}}, ""},
      {"a 410 rule's page", "{site}.ipfs.localhost", "/gone", {}, 410, {}, "<p>gone for good</p>"},
      {"a 410 rule to a missing page", "{site}.ipfs.localhost", "/gone-away", {}, 410, {}, "410 gone\n"},
      {"no 404.html by CID", "{site}.ipfs.localhost", "/missing", {}, 404, {}, "404 page not found\n"},
      {"_headers does not apply by CID", "{site}.ipfs.localhost", "/style.css", {}, 200,
       {{"Cache-Control", kImmutable}, {"X-Frame-Options", ""}}, nullptr},
      {"a malformed _redirects", "{broken}.ipfs.localhost", "/nothing", {}, 500, {},
       "_redirects: line 2: unsupported status\n"},
      {"raw block", "{style}.ipfs.localhost", "/?format=raw", {}, 200,
       {{"Content-Type", "application/vnd.ipld.raw"}, {"ETag", "\"{style}.raw\""}}, "h1{color:red}"},
      {"preflight", "{site}.ipfs.localhost", "/", {}, 204, {{"Access-Control-Allow-Origin", "*"}}, nullptr,
       "OPTIONS"},
  });
}

// A raw block is an attachment named by its CID plus ".bin" unless ?filename= names it, and its
// ETag adds ".raw". Raw and CAR rows expect an empty Content-Encoding even when gzip is accepted.
// An Accept header alone adds a Content-Location with the ?format= it stands for, and ?format=
// wins when both are sent. A CAR's ETag is named by the last CID of the path and grows with the
// scope, as in ".car.block".
TEST_F(CidFaceTest, TrustlessAnswers) {
  // A Range counts bytes within the block: "h1{color:red}" is 13 bytes, so bytes=0-1 gives "h1"
  // and "bytes 0-1/13". big.bin is 2097252 bytes, so entity-bytes=-10:* means its last ten bytes,
  // 2097242 to 2097251 in the ETag, and a start of 2097252 lies past the end. Each unsupported CAR
  // parameter gets a 400 naming what is allowed. An Accept listing only CARs it cannot give gets a
  // 406, while one acceptable entry, even at q=0.5, is enough. A raw type with q=0 counts as no
  // trustless ask.
  RunCases({
      {"raw block", "127.0.0.1", "/ipfs/{style}?format=raw", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Type", "application/vnd.ipld.raw"}, {"ETag", "\"{style}.raw\""}, {"Cache-Control", kImmutable},
        {"Content-Disposition", "attachment; filename=\"{style}.bin\""}, {"Content-Encoding", ""},
        {"Content-Location", ""}, {"X-Ipfs-Roots", "{style}"}, {"Access-Control-Allow-Origin", "*"}},
       "h1{color:red}"},
      {"raw block below a path", "127.0.0.1", "/ipfs/{site}/style.css?format=raw", {}, 200, {}, "h1{color:red}"},
      {"raw block by Accept", "127.0.0.1", "/ipfs/{style}", {{"Accept", "application/vnd.ipld.raw"}}, 200,
       {{"Content-Type", "application/vnd.ipld.raw"}, {"Content-Location", "/ipfs/{style}?format=raw"}},
       "h1{color:red}"},
      {"?format= wins over Accept", "127.0.0.1", "/ipfs/{style}?format=raw",
       {{"Accept", "application/vnd.ipld.car"}}, 200, {{"Content-Type", "application/vnd.ipld.raw"}}, nullptr},
      {"a range of a raw block", "127.0.0.1", "/ipfs/{style}?format=raw", {{"Range", "bytes=0-1"}}, 206,
       {{"Content-Range", "bytes 0-1/13"}}, "h1"},
      {"raw with a filename", "127.0.0.1", "/ipfs/{style}?format=raw&filename=b.bin", {}, 200,
       {{"Content-Disposition", "attachment; filename=\"b.bin\""}}, nullptr},
      {"raw of a block of no committed DAG", "127.0.0.1", "/ipfs/{unpinned}?format=raw", {}, 404, {},
       "404 page not found\n"},
      {"raw If-None-Match", "127.0.0.1", "/ipfs/{style}?format=raw", {{"If-None-Match", "\"{style}.raw\""}}, 304,
       {{"ETag", "\"{style}.raw\""}, {"Content-Disposition", ""}}, nullptr},
      {"the empty identity block", "127.0.0.1", "/ipfs/bafkqaaa?format=raw", {}, 200,
       {{"Content-Type", "application/vnd.ipld.raw"}}, ""},
      {"the empty identity block as a file", "127.0.0.1", "/ipfs/bafkqaaa", {}, 200, {}, ""},
      {"CAR", "127.0.0.1", "/ipfs/{site}/style.css?format=car", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Type", kCarAnswer}, {"ETag", "\"{style}.car\""}, {"Cache-Control", kImmutable},
        {"Content-Disposition", "attachment; filename=\"{style}.car\""}, {"Content-Encoding", ""},
        {"Accept-Ranges", ""}},
       nullptr},
      {"CAR by Accept", "127.0.0.1", "/ipfs/{site}/?dag-scope=block",
       {{"Accept", "application/vnd.ipld.car; version=1; order=dfs; dups=n"}}, 200,
       {{"Content-Type", kCarAnswer}, {"Content-Location", "/ipfs/{site}/?dag-scope=block&format=car"},
        {"ETag", "\"{site}.car.block\""}},
       nullptr},
      {"CAR by the Accept it can give", "127.0.0.1", "/ipfs/{site}/",
       {{"Accept", "application/vnd.ipld.car;dups=y, application/vnd.ipld.car;order=unk;q=0.5"}}, 200,
       {{"Content-Type", kCarAnswer}}, nullptr},
      {"CAR If-None-Match", "127.0.0.1", "/ipfs/{site}/style.css?format=car", {{"If-None-Match", "\"{style}.car\""}},
       304, {{"ETag", "\"{style}.car\""}}, nullptr},
      {"entity-bytes in the tag", "127.0.0.1", "/ipfs/{site}/big.bin?format=car&entity-bytes=-10:*", {}, 200,
       {{"ETag", "\"{big}.car.entity.2097242-2097251\""}}, nullptr},
      {"unsupported format", "127.0.0.1", "/ipfs/{site}/?format=tar", {}, 400, {}, "unsupported format\n"},
      {"car-version 2", "127.0.0.1", "/ipfs/{site}/?format=car&car-version=2", {}, 400, {},
       "unsupported car-version: only 1\n"},
      {"car-order", "127.0.0.1", "/ipfs/{site}/?format=car&car-order=bfs", {}, 400, {},
       "unsupported car-order: only dfs or unk\n"},
      {"car-order unk", "127.0.0.1", "/ipfs/{site}/?format=car&car-order=unk", {}, 200,
       {{"Content-Type", kCarAnswer}}, nullptr},
      {"car-dups y", "127.0.0.1", "/ipfs/{site}/?format=car&car-dups=y", {}, 400, {}, "unsupported car-dups: only n\n"},
      {"dag-scope", "127.0.0.1", "/ipfs/{site}/?format=car&dag-scope=some", {}, 400, {},
       "invalid dag-scope: want block, entity or all\n"},
      {"entity-bytes", "127.0.0.1", "/ipfs/{site}/big.bin?format=car&entity-bytes=1-", {}, 400, {},
       "invalid entity-bytes: want FROM:TO\n"},
      {"entity-bytes past the end", "127.0.0.1", "/ipfs/{site}/big.bin?format=car&entity-bytes=2097252:*", {}, 400,
       {}, "entity-bytes past the end of the file (2097252 bytes)\n"},
      {"a CAR Accept it cannot give", "127.0.0.1", "/ipfs/{site}/",
       {{"Accept", "application/vnd.ipld.car; version=2"}}, 406, {},
       "not acceptable: this gateway gives application/vnd.ipld.raw and application/vnd.ipld.car; version=1; "
       "order=dfs; dups=n\n"},
      {"a refused trustless type is no ask", "127.0.0.1", "/ipfs/{site}/style.css",
       {{"Accept", "application/vnd.ipld.raw;q=0, text/css"}}, 200, {{"Content-Type", kCss}}, "h1{color:red}"},
      {"CAR of a missing path", "127.0.0.1", "/ipfs/{site}/nope?format=car", {}, 404, {}, "404 page not found\n"},
  });
}

// Each CAR holds the blocks the path was resolved through, site then big, followed by what the
// scope asks for. dag-scope=block stops at the target. entity adds the file's three leaves, but
// for a directory only the directory block. entity-bytes adds only the leaves its byte range
// touches.
TEST_F(CidFaceTest, CarScopesHoldTheRightBlocks) {
  const std::string site = Fill("{site}");
  const std::string big = Fill("{big}");
  const std::string docs = Fill("{docs}");
  const std::vector<std::string> leaves = {Link(big, 0), Link(big, 1), Link(big, 2)};
  struct Case {
    std::string target;
    std::vector<std::string> blocks;
  };
  // Worked ranges: 1048570:1048585 touches leaves 0 and 1. -10:* starts at 2097252-10=2097242,
  // inside leaf 2. 0:0 is leaf 0 alone. 1048576:-1048577 ends at 2097252-1048577=1048675, so only
  // leaf 1. 10:5 ends before it starts and adds no leaf. The CAR of the empty identity CID holds
  // its header root and no block.
  const std::vector<Case> cases = {
      {"/ipfs/{site}/big.bin?format=car", {"root " + site, site, big, leaves[0], leaves[1], leaves[2]}},
      {"/ipfs/{big}?format=car", {"root " + big, big, leaves[0], leaves[1], leaves[2]}},
      {"/ipfs/{site}/big.bin?format=car&dag-scope=block", {"root " + site, site, big}},
      {"/ipfs/{site}/big.bin?format=car&dag-scope=entity", {"root " + site, site, big, leaves[0], leaves[1],
                                                            leaves[2]}},
      {"/ipfs/{site}/big.bin?format=car&entity-bytes=1048570:1048585", {"root " + site, site, big, leaves[0],
                                                                        leaves[1]}},
      {"/ipfs/{site}/big.bin?format=car&entity-bytes=-10:*", {"root " + site, site, big, leaves[2]}},
      {"/ipfs/{site}/big.bin?format=car&entity-bytes=0:0", {"root " + site, site, big, leaves[0]}},
      {"/ipfs/{site}/big.bin?format=car&entity-bytes=1048576:-1048577", {"root " + site, site, big, leaves[1]}},
      {"/ipfs/{site}/big.bin?format=car&entity-bytes=10:5", {"root " + site, site, big}},
      {"/ipfs/{site}/docs/?format=car&dag-scope=entity", {"root " + site, site, docs}},
      {"/ipfs/bafkqaaa?format=car", {"root bafkqaaa"}},
  };
  // Fill runs on each target, so the placeholders are CIDs before the request is sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(CarBlocks(Fill(c.target)), c.blocks);
  }
  // The whole DAG below a directory: every block once.
  const std::vector<std::string> all = CarBlocks(Fill("/ipfs/{site}/docs/?format=car"));
  ASSERT_EQ(all.size(), 7u);  // the header's root, the site's root, docs, its four files
  // Index 0 is the header's root and index 1 the site's root, so the third entry is the directory
  // itself, ahead of its files.
  EXPECT_EQ(all[2], docs);
}

}  // namespace
}  // namespace velmora::gateway
