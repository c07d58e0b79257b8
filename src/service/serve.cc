#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "base/error_exit.h"
#include "ipfs/block_cache.h"
#include "server/access_line.h"
#include "server/http_server.h"
#include "server/log_writer.h"
#include "service/api.h"
#include "service/commands.h"
#include "service/front_door.h"
#include "service/head_check.h"
#include "service/serve_settings.h"
#include "service/site_catalog.h"
#include "store/stored_blocks.h"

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

}  // namespace

int Serve(store::Database& db, const CommandLine& line) {
  base::Result<ServeSettings> settings = ReadServeSettings(line);
  if (!settings.ok()) base::ErrorExit(settings.error());

  // Every thread started from here on inherits the mask, so the signals
  // reach only the waiter below. A client gone mid-answer must not end the
  // process.
  const sigset_t signals = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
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

  base::Result<std::unique_ptr<server::LogWriter>> log = server::LogWriter::Open(settings->access_log);
  if (!log.ok()) base::ErrorExit(log.error());
  server::LogWriter& access_log = **log;

  Api api(db);
  store::StoredBlocks blocks(db);
  // Directories, small files and the first nodes of large ones: what most
  // page loads ask for, kept in memory.
  ipfs::BlockCache cached_blocks(blocks, kBlockCacheBytes, kMaxCachedBlock);
  SiteCatalog catalog(db);
  gateway::Gateway gateway(&cached_blocks, &catalog, settings->site_domain);
  FrontDoor front(gateway, api, catalog);

  server::Options options;
  options.limits = settings->limits;
  options.limits.max_body = kMaxPart;
  options.head_check = HeadCheck(gateway, db);
  options.on_answer = [&access_log](const server::AccessRecord& record) {
    thread_local std::string text;
    text.clear();
    server::AppendAccessLine(text, record);
    access_log.Append(text);
  };
  options.trusted_proxies = settings->trusted_proxies;
  server::HttpServer server([&front](const server::Request& req, server::Response& res) { front.Handle(req, res); },
                            std::move(options));
  base::Result<int> port = server.Listen(settings->listen.host, settings->listen.port);
  if (!port.ok()) base::ErrorExit(port.error());
  std::cout << "listening on " << settings->listen.Url(*port) << "\n" << std::flush;

  std::atomic<bool> served{false};
  std::thread waiter([&server, &access_log, &served, signals] {
    bool stopping = false;
    for (;;) {
      int number = 0;
      sigwait(&signals, &number);
      if (served) return;
      if (number == SIGHUP) {
        access_log.Reopen();
      } else if (!stopping) {
        stopping = true;
        server.Stop();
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
  return 0;
}

}  // namespace velmora::service
