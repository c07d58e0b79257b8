#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "ipfs/block_cache.h"
#include "server/http_server.h"
#include "service/admin_commands.h"
#include "service/admin_pages.h"
#include "service/api.h"
#include "service/commands.h"
#include "service/data_dir.h"
#include "service/database.h"
#include "service/front_door.h"
#include "service/metrics.h"
#include "service/scheduled_collection.h"
#include "service/site_catalog.h"
#include "service/token_cache.h"

namespace velmora::service {
namespace {

// The gateway's cache of small blocks.
constexpr std::size_t kBlockCacheBytes = 16u << 20;
constexpr std::size_t kMaxCachedBlock = 64u << 10;

struct Address {
  std::string host;
  int port = 0;
};

base::Result<Address> ParseListen(const std::string& text) {
  const base::Error bad("invalid listen address \"" + text + "\" (want ADDR:PORT, e.g. 127.0.0.1:8787)");
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return bad;
  Address address{text.substr(0, colon), 0};
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, address.port);
  if (ec != std::errc() || end != last || address.port < 0 || address.port > 65535) return bad;
  return address;
}

}  // namespace

int Serve(const Database& database, const ServeSettings& settings) {
  const Address address = OrExit(ParseListen(settings.listen));
  std::optional<Address> admin_address;
  if (settings.admin_listen != "off") admin_address = OrExit(ParseListen(settings.admin_listen));
  server::Limits limits;
  limits.max_body = kMaxPart;
  server::Limits admin_limits;
  admin_limits.max_body = 4096;
  admin_limits.workers = 2;
  // A data directory is served by one process at a time; a PostgreSQL
  // database by as many as are started, each with its connections: one per
  // worker of each listener, and the collector's.
  std::unique_ptr<ServeLock> lock;
  if (!database.postgresql) {
    OrExit(MakeDataDir(database.data_dir));
    lock = OrExit(ServeLock::Take(database.data_dir));
  }
  const std::size_t connections = static_cast<std::size_t>(limits.workers + admin_limits.workers) + 1;
  std::unique_ptr<store::Store> store = OrExit(OpenStore(database, {connections, /*serving=*/true}));

  // SIGINT and SIGTERM are taken by one thread that stops the server; every
  // thread started from here on inherits the mask. A client gone mid-answer
  // must not end the process, nor a write past a limit on file sizes (it
  // fails, and the request is answered 507).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  // Each upload holds its part in one buffer of up to 64 MiB. Buffers that
  // large come from mmap and go back to the system when freed, so
  // the peak stays the parts in flight (glibc otherwise raises the mmap
  // threshold after the first free and keeps later parts on its heap).
  // Files are served a leaf (up to 1 MiB) at a time: under 4 MiB, buffers
  // come from the heap and are reused, where a fresh mapping for each leaf
  // cost a page fault every 4 KiB, and the heap is trimmed only past 8 MiB.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);

  Metrics metrics;
  TokenCache tokens(*store);
  Api api(*store, tokens, ApiSettings{settings.collect.keep, settings.default_quota});
  // Directories, small files and the first nodes of large ones: what most
  // page loads ask for, kept in memory.
  ipfs::BlockCache cached_blocks(*store, kBlockCacheBytes, kMaxCachedBlock);
  SiteCatalog catalog(*store);
  gateway::Gateway gateway(&cached_blocks, &catalog, settings.site_domain);
  FrontDoor front(gateway, api, metrics);
  server::HttpServer server([&front](const server::Request& req, server::Response& res) { front.Handle(req, res); },
                            limits, [](const std::string& line) { std::cerr << line << "\n" << std::flush; });
  const int port = OrExit(server.Listen(address.host, address.port));

  // The admin listener: small requests only, and no access log (a health
  // probe every few seconds would drown it).
  AdminPages pages(*store, metrics);
  std::unique_ptr<server::HttpServer> admin;
  int admin_port = 0;
  if (admin_address) {
    admin = std::make_unique<server::HttpServer>(
        [&pages](const server::Request& req, server::Response& res) { pages.Handle(req, res); }, admin_limits);
    base::Result<int> bound = admin->Listen(admin_address->host, admin_address->port);
    if (!bound.ok()) Exit(base::Error("admin listener: " + bound.error().message()));
    admin_port = *bound;
  }
  std::cout << "listening on http://" << address.host << ":" << port << "\n";
  if (admin) std::cout << "admin listening on http://" << admin_address->host << ":" << admin_port << "\n";
  std::cout << std::flush;

  std::thread admin_thread;
  if (admin) admin_thread = std::thread([&admin] { admin->Run(); });
  std::optional<ScheduledCollection> collection;
  if (settings.gc_interval.count() > 0) collection.emplace(*store, settings.collect, settings.gc_interval, metrics);

  std::thread waiter([&server, &admin, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.Stop();
    if (admin) admin->Stop();
  });
  const bool served = server.Run();
  if (!served) pthread_kill(waiter.native_handle(), SIGTERM);  // ends the wait
  waiter.join();
  if (admin_thread.joinable()) admin_thread.join();
  collection.reset();
  if (!served) Exit(base::Error("the server stopped on an error"));
  return 0;
}

}  // namespace velmora::service
