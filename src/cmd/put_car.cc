#include "cmd/put_car.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "base/console.h"
#include "base/progress.h"
#include "base/slash_path.h"
#include "base/text.h"
#include "car/splitter.h"
#include "cmd/service.h"
#include "cmd/service_call.h"
#include "codec/json_record.h"
#include "http/http_client.h"
#include "http/retry_after.h"
#include "platform/terminal.h"
#include "sync/semaphore.h"
#include "sync/wait_group.h"

namespace velmora::cmd {
namespace {

constexpr const char* kNotLoggedInLine = "❌ You are not logged in. Please login to continue";
constexpr const char* kUploadFailedLine = "❌ An error occurred uploading the data";

// What PutCar shares with its upload threads. Owned jointly through a
// shared_ptr: a thread still finishes after its Done, possibly after PutCar
// has returned. The members are safe from any thread on their own; `parts`
// and `timing` are set before the first thread starts and only read after.
struct UploadState {
  UploadState(sync::ContextPtr parent, std::uint64_t part_count, RetryTiming retry_timing)
      : ctx(sync::Context::WithCancel(parent)), parts(part_count), timing(std::move(retry_timing)) {}

  sync::ContextPtr ctx;  // the shared context; cancelled by a failed part and by PutCar on its way out
  sync::WaitGroup wg;    // counts the upload threads
  sync::WeightedSemaphore sem{kMaxUploads};
  base::ProgressCounts sent;  // the parts sent and their bytes
  const std::uint64_t parts;  // how many parts there are, for the notes of retries
  const RetryTiming timing;
};

// Cancels the shared context when PutCar leaves, whichever way.
class CancelOnExit {
 public:
  explicit CancelOnExit(sync::Context& ctx) : ctx_(ctx) {}
  ~CancelOnExit() { ctx_.Cancel(); }
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;

 private:
  sync::Context& ctx_;
};

// One upload thread: sends its part (the `number`-th, from 1), again while
// its failures pass, cancels the shared context when it fails for good,
// then gives its slot back and only then counts itself done. The part keeps
// its slot while it waits to be sent again.
void uploadTask(const std::shared_ptr<UploadState>& state, std::string part, std::uint64_t number,
                const std::string& request_id, const ipfs::Cid& root) {
  base::Status sent =
      sendCar(*state->ctx, std::move(part), request_id, root, {number, state->parts, &state->timing, &state->sent});
  if (sent.ok()) {
    state->sent.AddItem();
  } else {
    state->ctx->Cancel();
  }
  state->sem.Release(1);
  state->wg.Done();
}

// Starts the upload thread of one part; the caller holds a slot and has
// counted the thread. A thread that cannot be started is a failed part.
void startUpload(const std::shared_ptr<UploadState>& state, std::string part, std::uint64_t number,
                 const std::string& request_id, const ipfs::Cid& root) {
  try {
    std::thread(uploadTask, state, std::move(part), number, request_id, root).detach();
  } catch (const std::system_error&) {
    state->ctx->Cancel();
    state->sem.Release(1);
    state->wg.Done();
  }
}

// Counts the bytes of one attempt at a part as they go out, and takes them
// back when the attempt fails; a part sent whole counts whole.
class SentBytes {
 public:
  SentBytes(base::ProgressCounts* counts, std::uint64_t size) : counts_(counts), size_(size) {}
  void Sent(std::uint64_t so_far) {
    if (counts_ == nullptr || so_far <= counted_) return;
    counts_->AddBytes(so_far - counted_);
    counted_ = so_far;
  }
  void Done(bool ok) {
    if (counts_ == nullptr) return;
    if (ok) {
      Sent(size_);
    } else {
      counts_->TakeBackBytes(counted_);
    }
    counted_ = 0;
  }

 private:
  base::ProgressCounts* counts_;
  std::uint64_t size_;
  std::uint64_t counted_ = 0;
};

// One attempt at sending `part` (the one `name`s), which is lent to the
// request and given back for another attempt. A failure carries the line
// that tells the user why, should it be the last.
struct PartTry {
  Attempt attempt;
  std::string trouble;
};

PartTry attemptPart(sync::Context& ctx, std::string& part, const std::string& request_id, const ipfs::Cid& root,
                    const std::string& name, base::ProgressCounts* counts) {
  base::Result<http::HttpRequest> request = NewServiceRequest("PUT", UploadUrl() + "/upload", "application/car", "");
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return {FinalAttempt(base::Error("not logged in")), ""};
  }
  // Sent even when empty: the service decides what an empty id means.
  request->headers.emplace_back("X-Request", request_id);
  request->body = std::move(part);
  SentBytes sent(counts, request->body.size());
  request->on_sent = [&sent](std::uint64_t so_far) { sent.Sent(so_far); };
  base::Result<http::HttpResponse> response = ServiceHttp().Do(*request, ctx);
  part = std::move(request->body);
  PartTry tried = [&]() -> PartTry {
    // A transfer cut short by the shared context is no passing trouble, and
    // no trouble of its own: another part's failure cut it.
    if (!response.ok()) {
      if (ctx.Cancelled()) return {{response.error(), false, std::nullopt}, ""};
      return {{response.error(), PassingTransportError(response.error()), std::nullopt},
              NoAnswerTrouble(name, response.error())};
    }
    const std::string answered = AnswerTrouble(name, response->status, response->body);
    if (response->status != 200) {
      const bool passing = PassingStatus(response->status);
      return {{base::Error("unexpected response status: " + std::to_string(response->status)), passing,
               passing ? http::RetryAfter(*response, std::chrono::system_clock::now()) : std::nullopt},
              answered};
    }
    std::string cid;
    if (base::Status decoded = codec::ReadJsonRecord(response->body, {{"cid", &cid}}); !decoded.ok()) {
      return {FinalAttempt(decoded), answered + ", which is not the expected JSON"};
    }
    if (cid != root.String()) {
      return {FinalAttempt(base::Error("root cid mismatch")),
              answered + " for another root (" + base::EscapeControls(cid) + ")"};
    }
    return {FinalAttempt(base::OkStatus()), ""};
  }();
  sent.Done(tried.attempt.status.ok());
  return tried;
}

// Names the file whose leaf could not be read again as it was packed, when
// that is why a part could not be built, in the system's own form (the
// import joins names with "/").
void sayStaleFile(const ipfs::BlockStore& store) {
  std::optional<ipfs::StaleFile> stale = store.stale_file();
  if (!stale) return;
  const std::string path = base::PathUtf8(base::Utf8Path(stale->path).make_preferred());
  base::PrintErr("velmora: " + path + (stale->changed ? " changed after packing\n" : " can no longer be read\n"));
}

}  // namespace

PinResult PutCar(const sync::ContextPtr& ctx, const ipfs::BlockStore& store,
                 const std::string& name, const ipfs::Cid& root) {
  auto splitter = car::Splitter::Create(store, root, car::kTargetPartSize);
  if (!splitter.ok()) return {ipfs::Cid(), splitter.error()};
  car::Splitter& parts = **splitter;
  NextPart next = [&parts, &store] {
    base::Result<std::optional<std::string>> part = parts.Next();
    if (!part.ok()) sayStaleFile(store);
    return part;
  };
  PinResult result = putParts(ctx, next, name, root,
                              {platform::StderrColumnsNow, parts.part_count(), parts.total_bytes()},
                              RealRetryTiming());
  result.parts = parts.part_count();
  result.bytes = parts.total_bytes();
  return result;
}

PinResult putParts(const sync::ContextPtr& ctx, const NextPart& next,
                   const std::string& name, const ipfs::Cid& root,
                   const UploadProgress& progress, RetryTiming timing) {
  base::PrintLine("🚚 Uploading data...");
  const std::string request_id = initRequest(name, root, &timing);

  auto state = std::make_shared<UploadState>(ctx, progress.parts, std::move(timing));
  CancelOnExit cancel_on_exit(*state->ctx);
  base::ProgressLine line(progress.columns, {"Uploading", "parts", progress.parts, progress.bytes},
                          state->sent);

  std::optional<base::Error> part_error;
  for (std::uint64_t number = 1;; ++number) {
    // Once a part has failed for good, no further part is cut.
    if (state->ctx->Cancelled()) break;
    base::Result<std::optional<std::string>> part = next();
    if (!part.ok()) {
      part_error = part.error();
      break;
    }
    if (!part->has_value()) break;
    base::Status slot = state->sem.Acquire(*state->ctx, 1);
    if (!slot.ok()) {
      // The context is cancelled, so the uploads still running end at once;
      // waiting for them leaves no thread behind when the command ends.
      state->wg.Wait();
      line.Stop();
      base::PrintLine(kUploadFailedLine);
      return {ipfs::Cid(), slot.error()};
    }
    state->wg.Add(1);
    startUpload(state, std::move(**part), number, request_id, root);
  }
  state->wg.Wait();
  line.Stop();

  // A part that cannot be built (a file changed or vanished after packing)
  // ends the upload like a failed part: no commit, and the user is told.
  if (part_error) {
    base::PrintLine(kUploadFailedLine);
    return {ipfs::Cid(), *part_error};
  }
  if (auto err = state->ctx->Err()) {
    base::PrintLine(kUploadFailedLine);
    return {ipfs::Cid(), *err};
  }
  // Nothing is done until the service has taken the upload whole.
  if (base::Status committed = commitRequest(request_id, &state->timing); !committed.ok()) {
    return {ipfs::Cid(), committed.error()};
  }
  base::PrintLine("🚚 Uploaded to Velmora!");
  return {root, std::nullopt};
}

base::Status sendCar(sync::Context& ctx, std::string r, const std::string& requestId,
                     const ipfs::Cid& expectedRoot, const PartRetries& retries) {
  const std::string name = PartName(retries.part, retries.parts);
  for (int attempt = 1;; ++attempt) {
    PartTry tried = attemptPart(ctx, r, requestId, expectedRoot, "PUT upload " + name, retries.sent);
    if (tried.attempt.status.ok()) return tried.attempt.status;
    const std::optional<std::chrono::milliseconds> wait =
        RetryWait(tried.attempt, attempt, retries.timing->random());
    if (!wait || ctx.Cancelled()) {
      if (!tried.trouble.empty() && !ctx.Cancelled()) base::PrintErr(tried.trouble + "\n");
      return tried.attempt.status;
    }
    base::PrintErr(RetryNote(name, tried.attempt.status.error(), *wait, attempt + 1) + "\n");
    if (!retries.timing->wait(*wait, ctx)) return base::Error(sync::Context::kCanceled);
  }
}

namespace {

// CallService with `timing`, or with the real waits.
base::Result<http::HttpResponse> callWith(const ServiceCall& call, const http::HttpRequest& request,
                                          const RetryTiming* timing) {
  const sync::ContextPtr ctx = sync::Context::Background();
  return timing != nullptr ? CallService(call, request, *ctx, *timing) : CallService(call, request, *ctx);
}

}  // namespace

std::string initRequest(const std::string& name, const ipfs::Cid& root, const RetryTiming* timing) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("POST", UploadUrl() + "/init", "application/json", InitBody(name, root.String()));
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return "";
  }
  base::Result<http::HttpResponse> response = callWith({"POST /init", 200}, *request, timing);
  if (!response.ok()) {
    base::PrintLine(response.error().message());
    return "";
  }
  if (response->status != 200) {
    base::PrintLine("❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of pins?");
    return "";
  }
  std::string id;
  if (base::Status decoded = codec::ReadJsonRecord(response->body, {{"id", &id}}); !decoded.ok()) {
    base::PrintLine(decoded.error().message());
    return "";
  }
  return id;
}

base::Status commitRequest(const std::string& requestId, const RetryTiming* timing) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("POST", UploadUrl() + "/commit", "application/json", CommitBody(requestId));
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return base::Error("not logged in");
  }
  base::Result<http::HttpResponse> response = callWith({"POST /commit", 202}, *request, timing);
  if (!response.ok()) {
    base::PrintLine("❌ Could not finalize the upload");
    base::PrintLine(response.error().message());
    return response.error();
  }
  if (response->status != 202) {
    base::PrintLine("❌ Server rejected the upload");
    return base::Error("upload rejected");
  }
  return base::OkStatus();
}

}  // namespace velmora::cmd
