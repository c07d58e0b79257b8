// What every connection of one HttpServer shares: the handler and the
// callbacks, the limits, the three pools, the upload slots and the body
// buffers. Owned by the server; outlives every loop and session.
#ifndef VELMORA_SERVER_SERVER_CORE_H_
#define VELMORA_SERVER_SERVER_CORE_H_

#include <string>
#include <vector>

#include "server/body_buffers.h"
#include "server/head_scan.h"
#include "server/http_server.h"
#include "server/upload_gate.h"
#include "server/work_pool.h"

namespace velmora::server {

struct ServerCore {
  ServerCore(Handler handler_in, Options options);

  const Handler handler;
  const HeadCheck head_check;
  const AnswerCallback on_answer;
  const Limits limits;
  const std::vector<std::string> trusted_proxies;  // canonical addresses
  const HeadScanLimits head_limits;
  // The largest read buffer a request can need: empty lines and the request
  // line, the header lines and a small body.
  const std::size_t max_read_buffer;

  WorkPool pages;
  WorkPool uploads;
  WorkPool streams;
  UploadGate gate;
  BodyBuffers bodies;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_SERVER_CORE_H_
