// The upload of a packed DAG to the service: PutCar opens an upload, cuts the
// DAG into CAR parts one at a time, sends them on up to five upload threads
// and commits.
//
// Memory: at most seven parts exist at once: five being sent (or waiting to
// be sent again, cmd/retry_policy.h), one waiting for a slot and one being
// built. An upload thread drops its part before it gives its slot back.
//
// Threads: PutCar runs on the calling thread; each part goes on a detached
// upload thread that shares an UploadState (put_car.cc) with PutCar through a
// shared_ptr, so the state lives as long as the last of them. PutCar returns
// only after every upload thread has counted itself done (on a failed
// acquisition too: the context is cancelled then, so they end at once); a
// thread touches nothing but its own state after that.
#ifndef VELMORA_CMD_PUT_CAR_H_
#define VELMORA_CMD_PUT_CAR_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/progress.h"
#include "base/progress_counts.h"
#include "cmd/retry_policy.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"
#include "sync/context.h"

namespace velmora::cmd {

// What the pin road gives back: the root CID and no error, or the empty CID
// and the error; and what was uploaded (or, for a dry run, would be): the
// parts and their bytes.
struct PinResult {
  ipfs::Cid root;
  std::optional<base::Error> error;
  std::uint64_t parts = 0;
  std::uint64_t bytes = 0;
};

// At most this many parts are sent at once.
inline constexpr std::int64_t kMaxUploads = 5;

// The next CAR part, std::nullopt at the end of the stream, or the error of
// a part that cannot be built.
using NextPart = std::function<base::Result<std::optional<std::string>>()>;

// Uploads the DAG under `root` in `store` (which must hold all of it and
// outlive the call) as CAR parts; `name` is what the init request sends.
// An incomplete DAG fails before anything is printed or sent. On success
// (the commit accepted) prints the success line and returns `root`; every
// failure, a refused commit included, returns the empty CID and the error.
// A part that cannot be built because a file changed or vanished after
// packing names the file on standard error. The upload threads run under a
// context derived from `ctx`, which PutCar cancels on every way out.
PinResult PutCar(const sync::ContextPtr& ctx, const ipfs::BlockStore& store,
                 const std::string& name, const ipfs::Cid& root);

// The progress line of an upload: the width of the terminal on standard
// error (unset or 0: no line; base::ProgressLine::Columns) and what the plan
// knows ahead: the parts (also named in the notes of retries) and their
// bytes.
struct UploadProgress {
  base::ProgressLine::Columns columns = {};
  std::uint64_t parts = 0;
  std::uint64_t bytes = 0;
};

// PutCar after its splitter is made: the same lines, requests and results,
// with the parts taken from `next` on the calling thread, and the waits of
// retries taken through `timing`. While the parts go out, a progress line
// shows the parts sent and the bytes that have gone out so far
// (base/progress.h); it is gone before the closing lines. Once a part has
// failed for good, no further part is cut.
PinResult putParts(const sync::ContextPtr& ctx, const NextPart& next,
                   const std::string& name, const ipfs::Cid& root,
                   const UploadProgress& progress, RetryTiming timing);

// Which part sendCar sends, for the notes of its retries, how it waits
// between them, and where the bytes that go out are counted (nullptr: not
// counted). Owned by the caller, alive for the call.
struct PartRetries {
  std::uint64_t part;   // from 1
  std::uint64_t parts;
  const RetryTiming* timing;
  base::ProgressCounts* sent = nullptr;
};

// Sends one part under `ctx`, again while its failures pass (up to
// kAttempts in all, each retry noted on standard error); the part is freed
// before it returns. Its bytes are counted as they go out, and taken back
// when an attempt fails. A final failure that is not the cancellation of
// `ctx` is told on standard error ("velmora: PUT upload part 3 answered 400
// (...)"). Errors, of the last attempt: "not logged in" (its line printed),
// the transport's error, "unexpected response status: %d", the decoding
// error, "root cid mismatch"; "context canceled" when `ctx` is cancelled
// during a wait.
base::Status sendCar(sync::Context& ctx, std::string r, const std::string& requestId,
                     const ipfs::Cid& expectedRoot, const PartRetries& retries);

// Opens the upload and returns its request id; on any failure prints one
// line and returns "". Its retries wait through `timing` (nullptr: the real
// waits).
std::string initRequest(const std::string& name, const ipfs::Cid& root, const RetryTiming* timing = nullptr);

// Finishes the upload; prints what went wrong, if anything, and returns it:
// "not logged in", the transport's error, "upload rejected". Retries as
// initRequest.
base::Status commitRequest(const std::string& requestId, const RetryTiming* timing = nullptr);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PUT_CAR_H_
