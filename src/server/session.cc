// The session's reading side: the head, the way to the body (head check,
// upload slot) and the body, up to the handler's job on a pool.
#include "server/session.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "base/text.h"
#include "server/client_address.h"
#include "server/server_core.h"

namespace velmora::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A chunk header or trailer section longer than this is refused.
constexpr std::size_t kMaxChunkHead = 4096;
// An upload's body is read at most this much at a time: each read copies
// on the loop's thread, and other connections' turns come between them.
constexpr std::size_t kBodyReadSize = 256u << 10;

bool IsGetOrHead(const std::string& method) { return method == "GET" || method == "HEAD"; }

}  // namespace

Session::Session(Loop& loop, tcp::socket socket)
    : loop_(loop), core_(loop.core()), socket_(std::move(socket)), scan_(core_.head_limits) {
  boost::system::error_code ec;
  // The head and the body of an answer go out as one write, but a pulled
  // body's pieces follow as the source gives them: without NODELAY the
  // next piece waits for the client's delayed ACK.
  socket_.set_option(tcp::no_delay(true), ec);
  // The one write outside the loop's operations (100 Continue) must not wait.
  socket_.non_blocking(true, ec);
  const tcp::endpoint remote = socket_.remote_endpoint(ec);
  if (!ec) {
    base::Result<std::string> address = CanonicalAddress(remote.address().to_string());
    peer_ = address.ok() ? *address : remote.address().to_string();
  }
}

Session::~Session() {
  ReleaseSlot();
  if (in_.data) loop_.GiveBuffer(std::move(in_));
}

void Session::Start() { BeginRequest(); }

bool Session::Gone() {
  if (!closed_) return false;
  if (ops_ == 0) loop_.Destroy(this);  // deletes this
  return true;
}

void Session::Close() {
  if (closed_) return;
  if (phase_ == Phase::kQueued && core_.gate.Cancel(this)) --ops_;
  phase_ = Phase::kClosed;
  closed_ = true;
  loop_.Buffered(this, 0);
  boost::system::error_code ec;
  socket_.close(ec);  // what is in flight on the socket ends with operation_aborted
  // A job on a pool still reads the request and writes the answer; its
  // end does the rest.
  if (!job_running_) {
    Record();
    ReleaseSlot();
  }
  // One more turn of the loop, so that a session with nothing in flight
  // is deleted too.
  ++ops_;
  asio::post(loop_.context(), [this] {
    --ops_;
    Gone();
  });
}

void Session::BeginStop() {
  stopping_ = true;
  // A lingering session has answered: nothing of it is in flight.
  if (phase_ == Phase::kIdle || phase_ == Phase::kLinger) Close();
}

void Session::Sweep(Clock::time_point now) {
  const Limits& limits = core_.limits;
  switch (phase_) {
    case Phase::kIdle:
      if (now - idle_since_ >= limits.idle_timeout) Close();
      break;
    case Phase::kHead:
      if (now - first_byte_ >= limits.header_timeout) Refuse(408);
      break;
    case Phase::kQueued:
      if (now - queued_since_ >= limits.upload_wait && core_.gate.Cancel(this)) {
        --ops_;
        RefuseBusy();
      }
      break;
    case Phase::kBody:
      if (now - rate_since_ >= limits.body_rate_period) {
        const auto seconds = static_cast<std::uint64_t>(limits.body_rate_period.count());
        if (rate_bytes_ < limits.min_body_rate * seconds) {
          Close();  // too slow: cut
        } else {
          rate_since_ = now;
          rate_bytes_ = 0;
        }
      }
      break;
    case Phase::kWriting:
      if (writing_ && now - write_progress_ >= limits.send_timeout) Close();
      break;
    case Phase::kLinger:
      if (now - linger_since_ >= limits.linger_time) Close();
      break;
    case Phase::kHeadCheck:
    case Phase::kHandling:
    case Phase::kClosed:
      break;
  }
}

void Session::BeginRequest() {
  if (stopping_) return Close();
  phase_ = Phase::kIdle;
  idle_since_ = Clock::now();
  scan_.Reset();
  parser_.reset();
  request_.method.clear();
  request_.target.clear();
  request_.path.clear();
  request_.host.clear();
  request_.content_length.reset();
  request_.body = {};
  response_.status = 0;  // until the handler or a refusal says
  response_.kind = {};
  head_parsed_ = false;
  head_request_ = false;
  body_length_ = body_read_ = 0;
  chunked_ = small_body_ = expects_continue_ = false;
  received_ = 0;
  sent_ = 0;
  if (in_.begin < in_.end) {
    // The next request, pipelined behind the last one.
    phase_ = Phase::kHead;
    first_byte_ = idle_since_;
    exchange_open_ = true;
    return ScanHead();
  }
  // Nothing buffered: an idle connection holds no buffer.
  if (in_.data) loop_.GiveBuffer(std::move(in_));
  in_ = ReadBuffer();
  ReadMore();
}

void Session::ReadMore() {
  // Idle, between requests: into the session's own small array, so that an
  // idle connection holds no buffer. Otherwise at least one more byte than
  // is buffered (a small body: all of it).
  asio::mutable_buffer into(first_read_.data(), first_read_.size());
  if (phase_ != Phase::kIdle) {
    const std::size_t unread = in_.end - in_.begin;
    const std::size_t needed = phase_ == Phase::kBody && small_body_ ? body_length_ : unread + 1;
    if (!MakeRoom(std::max<std::size_t>(needed, unread + 1))) return Refuse(431);
    into = asio::buffer(in_.Tail(), in_.Free());
  }
  ++ops_;
  socket_.async_read_some(into, [this, epoch = read_epoch_](boost::system::error_code ec, std::size_t n) {
    --ops_;
    if (Gone() || epoch != read_epoch_) return;
    if (ec) return Close();  // the client has gone
    OnBytes(n);
  });
}

bool Session::MakeRoom(std::size_t needed) {
  if (!in_.data) in_ = loop_.TakeBuffer();
  if (in_.capacity - in_.begin >= needed && in_.Free() > 0) return true;
  in_.Compact();
  if (in_.capacity >= needed && in_.Free() > 0) return true;
  const std::size_t grown = std::max(needed, std::min(in_.capacity * 2, core_.max_read_buffer));
  if (grown <= in_.capacity) return false;
  in_.Grow(grown);
  return true;
}

void Session::OnBytes(std::size_t n) {
  switch (phase_) {
    case Phase::kIdle:
      in_ = loop_.TakeBuffer();
      std::copy_n(first_read_.data(), n, in_.data.get());
      in_.end = n;
      phase_ = Phase::kHead;
      first_byte_ = Clock::now();
      exchange_open_ = true;
      return ScanHead();
    case Phase::kHead:
      in_.end += n;
      return ScanHead();
    case Phase::kBody:
      in_.end += n;
      rate_bytes_ += n;
      return chunked_ ? TakeChunked() : TakeSmallBody();
    default:
      return;
  }
}

void Session::ScanHead() {
  switch (scan_.Scan(in_.Unread())) {
    case HeadScan::Verdict::kRefused:
      return Refuse(scan_.status());
    case HeadScan::Verdict::kComplete:
      loop_.Buffered(this, 0);
      return OnHead(scan_.end());
    case HeadScan::Verdict::kMore:
      loop_.Buffered(this, in_.end - in_.begin);
      if (closed_) return;  // over the budget, and the oldest
      return ReadMore();
  }
}

void Session::OnHead(std::size_t head_end) {
  const std::string_view head = in_.Unread().substr(scan_.start(), head_end - scan_.start());
  parser_.emplace(request_, chunked_body_, core_.limits.max_body);
  const int refusal = parser_->ParseHead(head);
  in_.begin += head_end;
  received_ += head_end;
  if (refusal != 0) return Refuse(refusal);
  head_parsed_ = true;
  keep_alive_ = parser_->keep_alive();
  http10_keep_alive_ = keep_alive_ && !parser_->http11();
  head_request_ = request_.method == "HEAD";
  const std::optional<std::string> expect = request_.Header("Expect");
  expects_continue_ = parser_->http11() && expect && base::EqualFoldAscii(*expect, "100-continue");
  chunked_ = parser_->chunked();
  body_length_ = request_.content_length.value_or(0);
  if (!chunked_ && body_length_ > core_.limits.max_body) return Refuse(413);
  if (chunked_ || body_length_ > core_.limits.small_body) return CheckHead();
  small_body_ = body_length_ > 0;
  if (small_body_) return BeginBody();
  Dispatch();
}

// An upload: the head check (it may read the database) on the uploads
// pool, then a slot.
void Session::CheckHead() {
  if (!core_.head_check) return AskForSlot();
  phase_ = Phase::kHeadCheck;
  PostJob(core_.uploads, [this] {
    try {
      head_answer_ = core_.head_check(request_);
    } catch (...) {
      head_answer_ = OwnAnswer(500);
    }
    loop_.Deliver([this] {
      if (!JobBack()) return;
      if (head_answer_) {
        Response refusal = std::move(*head_answer_);
        head_answer_.reset();
        return RefuseWith(std::move(refusal));
      }
      AskForSlot();
    });
  });
}

void Session::PostJob(WorkPool& pool, WorkPool::Job job) {
  job_running_ = true;
  ++ops_;
  loop_.JobPosted();
  if (pool.Post(std::move(job))) return;
  loop_.JobReturned();
  --ops_;
  job_running_ = false;
  RefuseBusy();
}

bool Session::JobBack() {
  loop_.JobReturned();
  --ops_;
  job_running_ = false;
  if (closed_) Record();
  return !Gone();
}

void Session::AskForSlot() {
  switch (core_.gate.Acquire(this)) {
    case UploadGate::Outcome::kGranted:
      slot_held_ = true;
      slot_since_ = Clock::now();
      return BeginBody();
    case UploadGate::Outcome::kQueued:
      phase_ = Phase::kQueued;
      queued_since_ = Clock::now();
      ++ops_;  // the slot promised: OnSlot, or a Cancel that finds the session still waiting
      return;
    case UploadGate::Outcome::kFull:
      return RefuseBusy();
  }
}

void Session::OnSlot() {
  loop_.Deliver([this] {
    --ops_;
    slot_held_ = true;
    slot_since_ = Clock::now();
    if (closed_) ReleaseSlot();
    if (Gone()) return;
    BeginBody();
  });
}

void Session::BeginBody() {
  phase_ = Phase::kBody;
  rate_since_ = Clock::now();
  rate_bytes_ = 0;
  const std::size_t buffered = in_.end - in_.begin;
  if (expects_continue_ && (chunked_ || buffered < body_length_)) SendContinue();
  if (closed_) return;
  if (chunked_) {
    chunked_body_.clear();
    return TakeChunked();
  }
  if (small_body_) return TakeSmallBody();
  body_ = core_.bodies.Take(body_length_);
  body_read_ = std::min<std::uint64_t>(buffered, body_length_);
  std::copy_n(in_.data.get() + in_.begin, body_read_, body_.data.get());
  in_.begin += body_read_;
  received_ += body_read_;
  if (body_read_ == body_length_) return Dispatch();
  ReadBody();
}

void Session::TakeSmallBody() {
  if (in_.end - in_.begin >= body_length_) {
    loop_.Buffered(this, 0);
    // The view stays valid: nothing is read into the buffer until the
    // answer has gone.
    request_.body = std::string_view(in_.data.get() + in_.begin, body_length_);
    in_.begin += body_length_;
    received_ += body_length_;
    return Dispatch();
  }
  loop_.Buffered(this, in_.end - in_.begin);
  if (closed_) return;
  ReadMore();
}

void Session::TakeChunked() {
  int refusal = 0;
  const std::size_t used = parser_->PutChunked(in_.Unread(), refusal);
  in_.begin += used;
  received_ += used;
  if (refusal != 0) return Refuse(refusal);
  if (parser_->is_done()) {
    request_.body = chunked_body_;
    return Dispatch();
  }
  if (in_.end - in_.begin > kMaxChunkHead) return Refuse(400);  // a chunk line that never ends
  ReadMore();
}

void Session::ReadBody() {
  ++ops_;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyReadSize, body_length_ - body_read_));
  socket_.async_read_some(asio::buffer(body_.data.get() + body_read_, size),
                          [this, epoch = read_epoch_](boost::system::error_code ec, std::size_t n) {
                            --ops_;
                            if (Gone() || epoch != read_epoch_) return;
                            if (ec) return Close();
                            body_read_ += n;
                            received_ += n;
                            rate_bytes_ += n;
                            if (body_read_ < body_length_) return ReadBody();
                            request_.body = std::string_view(body_.data.get(), body_length_);
                            Dispatch();
                          });
}

// The handler on a pool: pages for a GET or HEAD without a body, uploads
// for everything else. A pulled body's first piece is fetched there too, so
// that a small file goes out with its head in one write.
void Session::Dispatch() {
  phase_ = Phase::kHandling;
  WorkPool& pool = IsGetOrHead(request_.method) && !chunked_ && body_length_ == 0 ? core_.pages : core_.uploads;
  PostJob(pool, [this] { RunHandler(); });
}

void Session::RunHandler() {
  response_.status = 200;
  response_.headers.clear();
  response_.content_type.clear();
  response_.body.clear();
  response_.stream = nullptr;
  response_.stream_length.reset();
  response_.kind = {};
  try {
    core_.handler(request_, response_);
  } catch (...) {
    response_ = OwnAnswer(500);
  }
  // The body has been used: its buffer and its slot go back from here,
  // sparing the loop the work of freeing a large buffer.
  ReleaseSlot();
  pulled_.reset();
  if (response_.stream && !head_request_ && StatusHasBody(response_.status)) {
    try {
      pulled_ = response_.stream();
    } catch (...) {
      pulled_ = base::Result<std::string>(base::Error("the body's source failed"));
    }
  }
  loop_.Deliver([this] {
    if (JobBack()) Answer();
  });
}

void Session::StopReading() {
  ++read_epoch_;
  boost::system::error_code ec;
  socket_.cancel(ec);
}

void Session::ReleaseSlot() {
  if (body_.data) core_.bodies.Give(std::move(body_));
  body_ = BodyBuffer();
  if (chunked_body_.capacity() > core_.limits.small_body) std::string().swap(chunked_body_);
  if (!slot_held_) return;
  slot_held_ = false;
  core_.gate.Release(Clock::now() - slot_since_);
}

}  // namespace velmora::server
