// The session's writing side: the answer (head and body in one write, a
// pulled body piece by piece with the next one fetched while the last one
// goes out), refusals, the access record and the lingering close.
#include <boost/asio/post.hpp>

#include <charconv>
#include <span>

#include "server/client_address.h"
#include "server/server_core.h"
#include "server/session.h"

namespace velmora::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";
// Buffers larger than this are not kept between requests.
constexpr std::size_t kKept = 64u << 10;

void Shrink(std::string& text) {
  if (text.capacity() > kKept) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

}  // namespace

void Session::Answer() {
  phase_ = Phase::kWriting;
  const bool has_body = StatusHasBody(response_.status);
  const bool pulled = has_body && response_.stream;
  if (pulled && !head_request_ && !(pulled_ && pulled_->ok())) {
    // The source failed before anything went out: the status can still say so.
    response_ = OwnAnswer(500);
    keep_alive_ = false;
    pulled_.reset();
    return Answer();
  }
  Framing framing;
  framing.close = !keep_alive_ || stopping_;
  framing.keep_alive = http10_keep_alive_ && !framing.close;
  length_.reset();
  chunked_answer_ = false;
  if (pulled) {
    length_ = response_.stream_length;
    chunked_answer_ = !length_;
    framing.length = length_;
    framing.chunked = chunked_answer_;
  } else if (has_body) {
    framing.length = response_.body.size();
  }
  close_after_ = framing.close;
  head_out_.clear();
  AppendHead(head_out_, response_, loop_.Date(), framing);
  out_first_ = out_count_ = 0;
  out_[out_count_++] = asio::buffer(head_out_);
  body_sent_ = 0;
  awaiting_piece_ = false;
  last_piece_ = true;
  if (has_body && !head_request_) {
    if (pulled) {
      piece_ = std::move(**pulled_);
      pulled_.reset();
      if (!QueuePiece()) {
        response_ = OwnAnswer(500);
        keep_alive_ = false;
        return Answer();
      }
      if (!last_piece_) Pull();
    } else if (!response_.body.empty()) {
      out_[out_count_++] = asio::buffer(response_.body);
    }
  }
  WriteSome();
}

bool Session::QueuePiece() {
  if (piece_.empty()) {  // the source has ended
    if (chunked_answer_) {
      out_[out_count_++] = asio::buffer(kLastChunk.data(), kLastChunk.size());
      last_piece_ = true;
      return true;
    }
    return false;  // short of its announced length
  }
  if (length_ && piece_.size() > *length_ - body_sent_) return false;  // beyond it
  if (chunked_answer_) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, piece_.size(), 16).ptr;
    chunk_prefix_.assign(digits, end);
    chunk_prefix_ += kCrLf;
    out_[out_count_++] = asio::buffer(chunk_prefix_);
    out_[out_count_++] = asio::buffer(piece_);
    out_[out_count_++] = asio::buffer(kCrLf.data(), kCrLf.size());
  } else {
    out_[out_count_++] = asio::buffer(piece_);
  }
  body_sent_ += piece_.size();
  last_piece_ = length_ && body_sent_ == *length_;
  return true;
}

void Session::WriteSome() {
  writing_ = true;
  write_progress_ = Clock::now();
  ++ops_;
  socket_.async_write_some(std::span<const asio::const_buffer>(out_.data() + out_first_, out_count_ - out_first_),
                           [this](boost::system::error_code ec, std::size_t n) {
                             --ops_;
                             writing_ = false;
                             if (Gone()) return;
                             if (ec) return Close();
                             OnWritten(n);
                           });
}

void Session::OnWritten(std::size_t n) {
  sent_ += n;
  while (n > 0 && out_first_ < out_count_) {
    const std::size_t size = out_[out_first_].size();
    if (n >= size) {
      n -= size;
      ++out_first_;
    } else {
      out_[out_first_] += n;
      n = 0;
    }
  }
  if (out_first_ < out_count_) return WriteSome();
  if (last_piece_) return FinishAnswer();
  if (pulled_) return SendNextPiece();
  awaiting_piece_ = true;  // the pull on its way sends it
}

// The next piece, on the streams pool; it waits in pulled_ until the
// write before it is done.
void Session::Pull() {
  ++ops_;
  loop_.JobPosted();
  const bool queued = core_.streams.Post([this] {
    try {
      fetched_ = response_.stream();
    } catch (...) {
      fetched_ = base::Result<std::string>(base::Error("the body's source failed"));
    }
    loop_.Deliver([this] {
      loop_.JobReturned();
      --ops_;
      pulled_ = std::move(fetched_);
      fetched_.reset();
      if (Gone()) return;
      if (awaiting_piece_) {
        awaiting_piece_ = false;
        SendNextPiece();
      }
    });
  });
  if (!queued) {
    loop_.JobReturned();
    --ops_;
    Close();
  }
}

void Session::SendNextPiece() {
  base::Result<std::string> next = std::move(*pulled_);
  pulled_.reset();
  // The status has gone: a failure can only end the connection.
  if (!next.ok()) return Close();
  Shrink(piece_);
  piece_ = std::move(*next);
  out_first_ = out_count_ = 0;
  if (!QueuePiece()) return Close();
  if (!last_piece_) Pull();
  WriteSome();
}

void Session::FinishAnswer() {
  Record();
  response_.stream = nullptr;  // what the source holds goes now
  Shrink(piece_);
  Shrink(response_.body);
  if (close_after_) return Linger();
  BeginRequest();
}

void Session::Refuse(int status) { RefuseWith(OwnAnswer(status)); }

void Session::RefuseBusy() {
  Response busy = OwnAnswer(503);
  busy.headers.emplace_back("Retry-After", std::to_string(core_.gate.RetryAfterSeconds()));
  RefuseWith(std::move(busy));
}

void Session::RefuseWith(Response answer) {
  StopReading();
  loop_.Buffered(this, 0);
  ReleaseSlot();
  keep_alive_ = false;
  response_ = std::move(answer);
  pulled_.reset();
  Answer();
}

void Session::SendContinue() {
  boost::system::error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(kContinue.data(), kContinue.size()), ec);
  if (ec || n != kContinue.size()) return Close();  // a client that reads nothing
  sent_ += n;
}

// Half-closed: what the client still sends is read and dropped, up to the
// body's cap, until it closes or the linger time is over.
void Session::Linger() {
  phase_ = Phase::kLinger;
  linger_since_ = Clock::now();
  lingered_ = 0;
  StopReading();
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (in_.data) loop_.GiveBuffer(std::move(in_));
  in_ = ReadBuffer();
  Discard();
}

void Session::Discard() {
  ++ops_;
  socket_.async_read_some(asio::buffer(loop_.Scratch(), Loop::kScratch),
                          [this, epoch = read_epoch_](boost::system::error_code ec, std::size_t n) {
                            --ops_;
                            if (Gone() || epoch != read_epoch_) return;
                            lingered_ += n;
                            if (ec || lingered_ > core_.limits.max_body) return Close();
                            Discard();
                          });
}

void Session::Record() {
  if (!exchange_open_) return;
  exchange_open_ = false;
  // A connection that sent part of a head and went is nobody's request.
  if (!core_.on_answer || (!head_parsed_ && sent_ == 0)) return;
  AccessRecord record;
  record.time = std::chrono::system_clock::now();
  std::string forwarded;
  if (head_parsed_ && !core_.trusted_proxies.empty()) {
    forwarded = ClientAddress(peer_, request_.headers, core_.trusted_proxies);
    record.client = forwarded;
  } else {
    record.client = peer_;
  }
  record.host = request_.host;
  record.method = request_.method;
  record.path = std::string_view(request_.target).substr(0, request_.target.find('?'));
  record.status = sent_ > 0 ? response_.status : 0;
  record.bytes_sent = sent_;
  record.bytes_received = received_;
  record.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first_byte_);
  record.kind = response_.kind;
  try {
    core_.on_answer(record);
  } catch (...) {
    // The log is no reason to drop the connection.
  }
}

}  // namespace velmora::server
