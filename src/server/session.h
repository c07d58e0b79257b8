// One connection's state machine, on its loop's thread: at most one read
// and one write outstanding, one request at a time (so pipelined answers
// go out in order), and the work of each request handed to a pool.
//
//   idle -> head -> [head check -> upload slot ->] body -> handler -> answer -> idle
//
// A refusal (the server's own 4xx or 503, or the head check's) is sent
// with "Connection: close"; then the session half-closes and discards what
// still arrives for a while (lingers), so that a client still sending its
// body reads the answer instead of a reset.
//
// Lifetime: owned by its loop. Every operation in flight (a socket
// operation, a job on a pool, a promised upload slot, a posted check) is
// counted in ops_; a closed session is deleted by its loop once none is
// left. While a job runs on a pool, the loop touches neither the request
// nor the answer.
#ifndef VELMORA_SERVER_SESSION_H_
#define VELMORA_SERVER_SESSION_H_

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <utility>

#include "server/body_buffers.h"
#include "server/head_scan.h"
#include "server/http_server.h"
#include "server/loop.h"
#include "server/read_buffer.h"
#include "server/request_parser.h"
#include "server/upload_gate.h"
#include "server/work_pool.h"

namespace velmora::server {

struct ServerCore;

class Session : private UploadGate::Waiter {
 public:
  using Clock = std::chrono::steady_clock;

  Session(Loop& loop, boost::asio::ip::tcp::socket socket);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start();
  // The loop's sweep: enforces the limits of time.
  void Sweep(Clock::time_point now);
  // The server stops: an idle or lingering session closes, a busy one ends
  // after its answer.
  void BeginStop();
  // Ends the connection now, whatever it was doing.
  void Close();

  // The loop's bookkeeping: where it holds this session, and where it
  // counts its buffered incomplete request, if anywhere.
  Loop::Sessions::iterator self;
  std::optional<std::list<std::pair<Session*, std::size_t>>::iterator> pending_at;

 private:
  enum class Phase { kIdle, kHead, kHeadCheck, kQueued, kBody, kHandling, kWriting, kLinger, kClosed };

  // Reading the request (session.cc).
  void BeginRequest();
  void ReadMore();
  void OnBytes(std::size_t n);
  bool MakeRoom(std::size_t needed);
  void ScanHead();
  void OnHead(std::size_t head_end);
  void CheckHead();
  void AskForSlot();
  void OnSlot() override;
  void BeginBody();
  void TakeSmallBody();
  void TakeChunked();
  void ReadBody();
  void Dispatch();
  void RunHandler();
  // Runs `job` on `pool` (503 when its queue is full); the job hands its
  // result back to the loop, where JobBack comes first: false when the
  // session has ended meanwhile.
  void PostJob(WorkPool& pool, WorkPool::Job job);
  bool JobBack();
  void StopReading();
  void ReleaseSlot();
  // After a counted operation has ended: deletes the session when it is
  // closed and nothing is left in flight. True when it is closed.
  bool Gone();

  // Answering (session_answer.cc).
  void Answer();
  void Refuse(int status);
  void RefuseBusy();
  void RefuseWith(Response answer);
  void SendContinue();
  void WriteSome();
  void OnWritten(std::size_t n);
  void Pull();
  void SendNextPiece();
  // Adds piece_ to the buffers to write, framed; false when it breaks the
  // announced length (the answer must be cut).
  bool QueuePiece();
  void FinishAnswer();
  void Linger();
  void Discard();
  void Record();

  Loop& loop_;
  ServerCore& core_;
  boost::asio::ip::tcp::socket socket_;
  std::string peer_;
  int ops_ = 0;
  bool closed_ = false;
  bool stopping_ = false;
  bool job_running_ = false;  // the head check or the handler, on a pool
  Phase phase_ = Phase::kIdle;
  std::uint64_t read_epoch_ = 0;  // reads started before StopReading carry an older one

  // The request.
  std::array<char, 1024> first_read_;  // where an idle connection's next bytes land
  ReadBuffer in_;
  HeadScan scan_;
  std::optional<RequestParser> parser_;
  Request request_;
  bool head_parsed_ = false;
  std::string chunked_body_;
  BodyBuffer body_;
  std::uint64_t body_length_ = 0;  // announced
  std::uint64_t body_read_ = 0;
  bool chunked_ = false;
  bool small_body_ = false;
  bool keep_alive_ = false;
  bool http10_keep_alive_ = false;
  bool expects_continue_ = false;
  bool head_request_ = false;
  bool slot_held_ = false;
  Clock::time_point slot_since_;
  std::optional<Response> head_answer_;
  std::uint64_t received_ = 0;  // of this exchange: head and body bytes
  bool exchange_open_ = false;  // begun (a first byte) and not yet recorded

  // Times for the sweep.
  Clock::time_point idle_since_;
  Clock::time_point first_byte_;
  Clock::time_point queued_since_;
  Clock::time_point rate_since_;
  std::uint64_t rate_bytes_ = 0;
  Clock::time_point write_progress_;
  Clock::time_point linger_since_;
  std::uint64_t lingered_ = 0;

  // The answer.
  Response response_;
  bool close_after_ = false;
  bool writing_ = false;
  std::string head_out_;
  std::string piece_;         // the body piece on its way
  std::string chunk_prefix_;  // "<size>\r\n" before a chunk
  std::array<boost::asio::const_buffer, 5> out_;
  std::size_t out_first_ = 0;  // out_[out_first_, out_count_) are still to go
  std::size_t out_count_ = 0;
  std::uint64_t sent_ = 0;       // bytes of this answer written
  std::uint64_t body_sent_ = 0;  // bytes of its body handed to writes
  std::optional<std::uint64_t> length_;  // the announced length of a pulled body
  bool chunked_answer_ = false;
  bool pulling_ = false;         // a pull job is on the streams pool
  bool awaiting_piece_ = false;  // the last write is done and the next piece is not here yet
  bool last_piece_ = false;      // what is on its way ends the answer
  std::optional<base::Result<std::string>> pulled_;   // the next piece, fetched ahead
  std::optional<base::Result<std::string>> fetched_;  // written by the pull job only
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_SESSION_H_
