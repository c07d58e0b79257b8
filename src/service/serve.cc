#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "ipfs/block_cache.h"
#include "server/access_line.h"
#include "server/http_server.h"
#include "server/log_writer.h"
#include "service/admin_commands.h"
#include "service/admin_pages.h"
#include "service/api.h"
#include "service/commands.h"
#include "service/data_dir.h"
#include "service/database.h"
#include "service/front_door.h"
#include "service/head_check.h"
#include "service/metrics.h"
#include "service/scheduled_collection.h"
#include "service/site_catalog.h"
#include "service/token_cache.h"

namespace velmora::service {
namespace {

// The gateway's cache of small blocks.
constexpr std::size_t kBlockCacheBytes = 16u << 20;
constexpr std::size_t kMaxCachedBlock = 64u << 10;

// Each connection is a file descriptor: take all the system allows.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The signals serve handles on its own thread: SIGINT and SIGTERM stop it
// (a second one ends it at once), SIGHUP opens the access log again.
sigset_t ServeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// The admin listener's limits: small requests only, one loop and a thread
// for each pool.
server::Limits AdminLimits(const server::Limits& limits) {
  server::Limits admin = limits;
  admin.max_body = 4096;
  admin.loops = 1;
  admin.page_threads = 1;
  admin.upload_threads = 1;
  admin.stream_threads = 1;
  admin.upload_slots = 1;
  return admin;
}

// The admin listener's server, without an access log (a health probe every
// few seconds would drown it).
std::unique_ptr<server::HttpServer> AdminServer(const AdminPages& pages, const server::Limits& limits) {
  server::Options options;
  options.limits = AdminLimits(limits);
  return std::make_unique<server::HttpServer>(
      [&pages](const server::Request& req, server::Response& res) { pages.Handle(req, res); }, std::move(options));
}

// The threads of a server that may call the store at once: its loops
// (answers from the head) and its pools.
std::size_t StoreCallers(const server::Limits& limits) {
  const int loops = limits.loops > 0 ? limits.loops : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<std::size_t>(loops + limits.page_threads + limits.upload_threads + limits.stream_threads);
}

}  // namespace

int Serve(const Database& database, const ServeSettings& settings) {
  // A data directory is served by one process at a time; a PostgreSQL
  // database by as many as are started, each with its own connections: one
  // for each thread that may call the store at once, and the collector's.
  std::unique_ptr<ServeLock> lock;
  if (!database.postgresql) {
    OrExit(MakeDataDir(database.data_dir));
    lock = OrExit(ServeLock::Take(database.data_dir));
  }
  const std::size_t callers = StoreCallers(settings.limits) +
                              (settings.admin_listen ? StoreCallers(AdminLimits(settings.limits)) : 0) + 1;
  std::unique_ptr<store::Store> store = OrExit(OpenStore(database, {callers, /*serving=*/true}));

  // Every thread started from here on inherits the mask, so the signals
  // reach only the waiter below. A client gone mid-answer must not end the
  // process, nor a write past a limit on file sizes (it fails, and the
  // request is answered 507).
  const sigset_t signals = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  RaiseFileLimit();

  // Each upload holds its part in one buffer of up to 64 MiB. Buffers that
  // large come from mmap and go back to the system when freed, so
  // the peak stays the parts in flight (glibc otherwise raises the mmap
  // threshold after the first free and keeps later parts on its heap).
  // Files are served a leaf (up to 1 MiB) at a time: under 4 MiB, buffers
  // come from the heap and are reused, where a fresh mapping for each leaf
  // cost a page fault every 4 KiB, and the heap is trimmed only past 8 MiB.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);

  std::unique_ptr<server::LogWriter> access_log = OrExit(server::LogWriter::Open(settings.access_log));

  Metrics metrics;
  TokenCache tokens(*store);
  Api api(*store, tokens, ApiSettings{settings.collect.keep, settings.default_quota});
  // Directories, small files and the first nodes of large ones: what most
  // page loads ask for, kept in memory.
  ipfs::BlockCache cached_blocks(*store, kBlockCacheBytes, kMaxCachedBlock);
  SiteCatalog catalog(*store);
  gateway::Gateway gateway(&cached_blocks, &catalog, settings.site_domain);
  FrontDoor front(gateway, api, metrics);

  server::Options options;
  options.limits = settings.limits;
  options.limits.max_body = kMaxPart;
  options.head_check = HeadCheck(gateway, tokens);
  // Each answer: its access line, and its figures in the metrics.
  options.on_answer = [&access_log = *access_log, &metrics](const server::AccessRecord& record) {
    thread_local std::string text;
    text.clear();
    server::AppendAccessLine(text, record);
    access_log.Append(text);
    metrics.Record(Answered{record.kind, record.status, record.bytes_received, record.bytes_sent,
                            std::chrono::duration<double>(record.duration).count()});
  };
  options.trusted_proxies = settings.trusted_proxies;
  server::HttpServer server([&front](const server::Request& req, server::Response& res) { front.Handle(req, res); },
                            std::move(options));
  const int port = OrExit(server.Listen(settings.listen.host, settings.listen.port));

  AdminPages pages(*store, metrics);
  std::unique_ptr<server::HttpServer> admin;
  int admin_port = 0;
  if (settings.admin_listen) {
    admin = AdminServer(pages, settings.limits);
    base::Result<int> bound = admin->Listen(settings.admin_listen->host, settings.admin_listen->port);
    if (!bound.ok()) Exit(base::Error("admin listener: " + bound.error().message()));
    admin_port = *bound;
  }
  std::cout << "listening on " << settings.listen.Url(port) << "\n";
  if (admin) std::cout << "admin listening on " << settings.admin_listen->Url(admin_port) << "\n";
  std::cout << std::flush;

  std::thread admin_thread;
  if (admin) admin_thread = std::thread([&admin] { admin->Run(); });
  std::optional<ScheduledCollection> collection;
  if (settings.gc_interval.count() > 0) collection.emplace(*store, settings.collect, settings.gc_interval, metrics);

  std::atomic<bool> served{false};
  std::thread waiter([&server, &admin, &access_log, &served, signals] {
    bool stopping = false;
    for (;;) {
      int number = 0;
      sigwait(&signals, &number);
      if (served) return;
      if (number == SIGHUP) {
        access_log->Reopen();
      } else if (!stopping) {
        stopping = true;
        server.Stop();
        if (admin) admin->Stop();
      } else {
        // A second stop signal: no more grace.
        signal(number, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        raise(number);
      }
    }
  });
  server.Run();
  served = true;
  pthread_kill(waiter.native_handle(), SIGHUP);  // ends the wait
  waiter.join();
  // The admin server stops with the main one, also when that one ended
  // without a signal.
  if (admin) admin->Stop();
  if (admin_thread.joinable()) admin_thread.join();
  collection.reset();
  return 0;
}

}  // namespace velmora::service
