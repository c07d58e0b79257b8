// The pin road shared by `pin` and `deploy`.
#ifndef VELMORA_CMD_PIN_H_
#define VELMORA_CMD_PIN_H_

#include <string>

#include "cmd/pack_path.h"
#include "cmd/put_car.h"
#include "sync/context.h"

namespace velmora::cmd {

// Packs `path` (packPath: its lines and failures) and uploads the DAG
// (PutCar). Returns the root CID and no error, or the empty CID and the
// first error. The block store lives for the duration of the call.
PinResult wsPinPath(const sync::ContextPtr& ctx, const std::string& path, const PackOptions& options = {});

// A dry run of the pin road: packs `path` as wsPinPath would and lists its
// files (PackOptions::list_files), then "🚚 Dry run: nothing uploaded".
// Sends nothing and needs no login. Returns the root CID and the parts and
// bytes the upload would have, or the empty CID and packPath's error.
PinResult dryRunPath(const std::string& path, PackOptions options = {});

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PIN_H_
