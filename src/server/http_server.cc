/*
 * Builds the server from one ServerCore shared by a set of event loops and one Listener that hands
 * connections to them. Run drives the first loop on the calling thread and every other loop on its
 * own thread; it starts the listener on the first loop only if Listen succeeded before. Stop posts
 * the listener's close and each loop's BeginStop onto the loops themselves.
 */
#include "server/http_server.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <thread>

#include "base/text.h"
#include "server/listener.h"
#include "server/loop.h"
#include "server/server_core.h"

namespace velmora::server {

// A linear scan in which the first match wins, so a repeated header yields its first value.
std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::EqualFoldAscii(key, name)) return value;
  }
  return std::nullopt;
}

struct HttpServer::Impl {
  Impl(Handler handler, Options options) : core(std::move(handler), std::move(options)) {
    // hardware_concurrency may return 0, hence the floor of 1 below.
    int count = core.limits.loops > 0 ? core.limits.loops : static_cast<int>(std::thread::hardware_concurrency());
    if (count < 1) count = 1;
    std::vector<Loop*> all;
    for (int i = 0; i < count; ++i) {
      // The header budget is split evenly by integer division, e.g. 8 MiB over 4 loops gives each
      // 2 MiB.
      loops.push_back(std::make_unique<Loop>(core, core.limits.header_budget / static_cast<std::size_t>(count)));
      all.push_back(loops.back().get());
    }
    listener = std::make_unique<Listener>(std::move(all));
  }

  ServerCore core;  // outlives the loops, whose sessions use it
  std::vector<std::unique_ptr<Loop>> loops;
  std::unique_ptr<Listener> listener;
  bool listening = false;
  std::atomic<bool> stop_requested{false};
};

HttpServer::HttpServer(Handler handler, Options options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

HttpServer::~HttpServer() = default;

base::Result<int> HttpServer::Listen(const std::string& host, int port) {
  base::Result<int> bound = impl_->listener->Listen(host, port);
  // Run starts the listener only when this is true.
  impl_->listening = bound.ok();
  return bound;
}

void HttpServer::Run() {
  Loop& first = *impl_->loops[0];
  if (impl_->listening) {
    first.HoldForListener();
    // Posted, so Start runs on the first loop's thread once that loop runs.
    boost::asio::post(first.context(), [this] { impl_->listener->Start(); });
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl_->loops.size(); ++i) {
    threads.emplace_back([loop = impl_->loops[i].get()] { loop->Run(); });
  }
  first.Run();
  // Run returns only after every other loop thread has ended.
  for (std::thread& thread : threads) thread.join();
}

void HttpServer::Stop() {
  // exchange makes every Stop after the first a no-op, whatever thread calls it.
  if (impl_->stop_requested.exchange(true)) return;
  Loop& first = *impl_->loops[0];
  // The close runs on the first loop, the same one that started the listener.
  boost::asio::post(first.context(), [this, &first] {
    impl_->listener->Close();
    first.ListenerClosed();
  });
  for (auto& loop : impl_->loops) {
    boost::asio::post(loop->context(), [loop = loop.get()] { loop->BeginStop(); });
  }
}

}  // namespace velmora::server
