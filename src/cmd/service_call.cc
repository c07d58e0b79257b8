/*
 * Sends one service request through a retry loop and turns its final failure into a single line on
 * standard error. After each failed attempt CallService asks RetryWait whether to wait and for how
 * long, and prints a RetryNote before every wait. ServiceMessage, AnswerTrouble and
 * NoAnswerTrouble build the texts, and Hint adds advice for 401 and 507.
 */
#include "cmd/service_call.h"

#include <chrono>
#include <optional>

#include "base/console.h"
#include "base/text.h"
#include "cmd/service.h"
#include "codec/json_record.h"
#include "http/retry_after.h"

namespace velmora::cmd {
namespace {

// Longer words are cut here: a line on standard error, not a page.
constexpr std::size_t kLongestMessage = 200;

// velmora-service says "quota exceeded" when the account, not the
// service, has run out of room.
std::string Hint(int status, std::string_view message, bool with_login) {
  switch (status) {
    case 401:
      return with_login ? ": log in again with velmora login" : "";
    case 507:
      // Only the exact text "quota exceeded" points at the account; any other 507 is put down to
      // the service.
      return message == "quota exceeded" ? ": the account's storage quota is used up" : ": the service is out of space";
    default:
      return "";
  }
}

}  // namespace

std::string ServiceMessage(std::string_view body) {
  std::string error, message;
  std::string words;
  if (codec::ReadJsonRecord(body, {{"error", &error}, {"message", &message}}).ok()) {
    // A non-empty "error" wins: {"error":"","message":"both"} gives "both".
    words = !error.empty() ? error : message;
  } else {
    // One short line of plain text; markup and JSON without those members
    // say nothing a person can read.
    const std::string_view text = base::TrimSpace(body);
    // A body that starts with '<', '{' or '[' is taken for markup or JSON and dropped.
    if (!text.empty() && text.size() <= kLongestMessage && text.find('\n') == std::string_view::npos &&
        text.find_first_of("<{[") != 0) {
      words = std::string(text);
    }
  }
  // JSON words were not length-checked above, so they are cut to 200 bytes here, before escaping,
  // which can lengthen them again.
  if (words.size() > kLongestMessage) words.resize(kLongestMessage);
  return base::EscapeControls(words);
}

std::string AnswerTrouble(std::string_view name, int status, std::string_view body, bool with_login) {
  const std::string message = ServiceMessage(body);
  return "velmora: " + std::string(name) + " answered " + std::to_string(status) +
         (message.empty() ? "" : " (" + message + ")") + Hint(status, message, with_login);
}

std::string NoAnswerTrouble(std::string_view name, const base::Error& error) {
  return "velmora: " + std::string(name) + " got no answer (" + base::EscapeControls(error.message()) + ")";
}

base::Result<http::HttpResponse> CallService(const ServiceCall& call, const http::HttpRequest& request,
                                             sync::Context& ctx, const RetryTiming& timing) {
  for (int attempt = 1;; ++attempt) {
    base::Result<http::HttpResponse> response = ServiceHttp().Do(request, ctx);
    Attempt tried;
    std::string trouble;
    if (!response.ok()) {
      // A failure caused by cancellation is returned at once, with no note and no final line.
      if (ctx.Cancelled()) return response;
      tried = {response.error(), PassingTransportError(response.error()), std::nullopt};
      trouble = NoAnswerTrouble(call.name, response.error());
    } else if (response->status == call.expected) {
      return response;
    } else {
      const bool passing = PassingStatus(response->status);
      tried = {base::Error("answered " + std::to_string(response->status)), passing,
               passing ? http::RetryAfter(*response, std::chrono::system_clock::now()) : std::nullopt};
      trouble = AnswerTrouble(call.name, response->status, response->body, call.with_login);
    }
    const std::optional<std::chrono::milliseconds> wait = RetryWait(tried, attempt, timing.random());
    if (!wait) {
      // A final HTTP answer is always reported, but a transport failure only when the call asks
      // for it, because some callers print that error themselves.
      if (response.ok() || call.tell_no_answer) base::PrintErr(trouble + "\n");
      return response;
    }
    // The note names the attempt about to be made, hence attempt + 1.
    base::PrintErr(RetryNote(call.name, tried.status.error(), *wait, attempt + 1) + "\n");
    // If the wait ends without running its course, the last failure is returned with no further
    // line.
    if (!timing.wait(*wait, ctx)) return response;
  }
}

base::Result<http::HttpResponse> CallService(const ServiceCall& call, const http::HttpRequest& request,
                                             sync::Context& ctx) {
  // Built once and shared by every call that brings no timing of its own.
  static const RetryTiming timing = RealRetryTiming();
  return CallService(call, request, ctx, timing);
}

}  // namespace velmora::cmd
