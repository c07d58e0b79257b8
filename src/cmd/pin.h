// The pin road shared by `pin` and `deploy`.
#ifndef VELMORA_CMD_PIN_H_
#define VELMORA_CMD_PIN_H_

#include <string>

#include "cmd/put_car.h"
#include "sync/context.h"

namespace velmora::cmd {

// Packs `path` (packPath: its lines and failures) and uploads the DAG
// (PutCar). Returns the root CID and no error, or the empty CID and the
// first error. The block store lives for the duration of the call.
PinResult wsPinPath(const sync::ContextPtr& ctx, const std::string& path);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PIN_H_
