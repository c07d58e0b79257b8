#include "cmd/put_car.h"

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "base/console.h"
#include "base/progress.h"
#include "car/splitter.h"
#include "cmd/service.h"
#include "codec/json_record.h"
#include "http/http_client.h"
#include "platform/terminal.h"
#include "sync/semaphore.h"
#include "sync/wait_group.h"

namespace velmora::cmd {
namespace {

constexpr const char* kNotLoggedInLine = "❌ You are not logged in. Please login to continue";
constexpr const char* kUploadFailedLine = "❌ An error occurred uploading the data";

// What PutCar shares with its upload threads. Owned jointly through a
// shared_ptr: a thread still finishes after its Done, possibly after PutCar
// has returned. The members are safe from any thread on their own.
struct UploadState {
  explicit UploadState(sync::ContextPtr parent) : ctx(sync::Context::WithCancel(parent)) {}

  sync::ContextPtr ctx;  // the shared context; cancelled by a failed part and by PutCar on its way out
  sync::WaitGroup wg;    // counts the upload threads
  sync::WeightedSemaphore sem{kMaxUploads};
  base::ProgressCounts sent;  // the parts sent and their bytes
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

// One upload thread: sends its part, cancels the shared context when that
// fails, then gives its slot back and only then counts itself done.
void uploadTask(const std::shared_ptr<UploadState>& state, std::string part,
                const std::string& request_id, const ipfs::Cid& root) {
  const std::uint64_t size = part.size();
  base::Status sent = sendCar(*state->ctx, std::move(part), request_id, root);
  if (sent.ok()) {
    state->sent.AddBytes(size);
    state->sent.AddItem();
  } else {
    state->ctx->Cancel();
  }
  state->sem.Release(1);
  state->wg.Done();
}

// Starts the upload thread of one part; the caller holds a slot and has
// counted the thread. A thread that cannot be started is a failed part.
void startUpload(const std::shared_ptr<UploadState>& state, std::string part,
                 const std::string& request_id, const ipfs::Cid& root) {
  try {
    std::thread(uploadTask, state, std::move(part), request_id, root).detach();
  } catch (const std::system_error&) {
    state->ctx->Cancel();
    state->sem.Release(1);
    state->wg.Done();
  }
}

// The upload request of one part. The part lives in the request, which is
// freed on return.
base::Result<http::HttpResponse> uploadPart(sync::Context& ctx, std::string part,
                                            const std::string& request_id) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("PUT", UploadUrl() + "/upload", "application/car", std::move(part));
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return base::Error("not logged in");
  }
  // Sent even when empty: the service decides what an empty id means.
  request->headers.emplace_back("X-Request", request_id);
  return ServiceHttp().Do(*request, ctx);
}

}  // namespace

PinResult PutCar(const sync::ContextPtr& ctx, const ipfs::BlockStore& store,
                 const std::string& name, const ipfs::Cid& root) {
  auto splitter = car::Splitter::Create(store, root, car::kTargetPartSize);
  if (!splitter.ok()) return {ipfs::Cid(), splitter.error()};
  car::Splitter& parts = **splitter;
  return putParts(ctx, [&parts] { return parts.Next(); }, name, root,
                  {platform::StderrTerminalColumns(), parts.part_count(), parts.total_bytes()});
}

PinResult putParts(const sync::ContextPtr& ctx, const NextPart& next,
                   const std::string& name, const ipfs::Cid& root,
                   const UploadProgress& progress) {
  base::PrintLine("🚚 Uploading data...");
  const std::string request_id = initRequest(name, root);

  auto state = std::make_shared<UploadState>(ctx);
  CancelOnExit cancel_on_exit(*state->ctx);
  base::ProgressLine line(progress.columns, {"Uploading", "parts", progress.parts, progress.bytes},
                          state->sent);

  std::optional<base::Error> part_error;
  for (;;) {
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
    startUpload(state, std::move(**part), request_id, root);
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
  commitRequest(request_id);
  base::PrintLine("🚚 Uploaded to Velmora!");
  return {root, std::nullopt};
}

base::Status sendCar(sync::Context& ctx, std::string r, const std::string& requestId,
                     const ipfs::Cid& expectedRoot) {
  base::Result<http::HttpResponse> response = uploadPart(ctx, std::move(r), requestId);
  if (!response.ok()) return response.error();
  if (response->status != 200) {
    return base::Error("unexpected response status: " + std::to_string(response->status));
  }
  std::string cid;
  if (base::Status decoded = codec::ReadJsonRecord(response->body, {{"cid", &cid}}); !decoded.ok()) {
    return decoded;
  }
  if (cid != expectedRoot.String()) return base::Error("root cid mismatch");
  return base::OkStatus();
}

std::string initRequest(const std::string& name, const ipfs::Cid& root) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("POST", UploadUrl() + "/init", "application/json", InitBody(name, root.String()));
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return "";
  }
  base::Result<http::HttpResponse> response = ServiceHttp().Do(*request, *sync::Context::Background());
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

void commitRequest(const std::string& requestId) {
  base::Result<http::HttpRequest> request =
      NewServiceRequest("POST", UploadUrl() + "/commit", "application/json", CommitBody(requestId));
  if (!request.ok()) {
    base::PrintLine(kNotLoggedInLine);
    return;
  }
  base::Result<http::HttpResponse> response = ServiceHttp().Do(*request, *sync::Context::Background());
  if (!response.ok()) {
    base::PrintLine("❌ Could not finalize the upload");
    base::PrintLine(response.error().message());
    return;
  }
  if (response->status != 202) base::PrintLine("❌ Server rejected the upload");
}

}  // namespace velmora::cmd
