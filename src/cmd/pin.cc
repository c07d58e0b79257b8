#include "cmd/pin.h"

#include "cmd/handlers.h"
#include "cmd/pack_path.h"

namespace velmora::cmd {

PinResult wsPinPath(const sync::ContextPtr& ctx, const std::string& path) {
  base::Result<PackedPath> packed = packPath(path);
  if (!packed.ok()) return PinResult{ipfs::Cid(), packed.error()};
  return PutCar(ctx, *packed->store, packed->name, packed->root);
}

void pinFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
