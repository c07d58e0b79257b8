#include "cmd/pin.h"

#include "base/console.h"
#include "cli/command.h"
#include "cmd/handlers.h"
#include "cmd/pack_path.h"
#include "internal/auth/credentials.h"

namespace velmora::cmd {

PinResult wsPinPath(const sync::ContextPtr& ctx, const std::string& path) {
  base::Result<PackedPath> packed = packPath(path);
  if (!packed.ok()) return PinResult{ipfs::Cid(), packed.error()};
  return PutCar(ctx, *packed->store, packed->name, packed->root);
}

void pinFn(cli::Command& cmd, const Args& args) {
  if (!auth::GetCredentials().ok()) {
    base::PrintLine("❌ You are not logged in. Please login to continue");
    return;
  }
  if (args.size() != 1) {
    base::PrintLine("❌ Can only pin a single file or directory (e.g. `velmora pin example.txt`)");
    return;
  }
  wsPinPath(cmd.context_ptr(), args[0]);
}

}  // namespace velmora::cmd
