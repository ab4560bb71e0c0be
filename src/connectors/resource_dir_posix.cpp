#include "connectors/resource_dir.h"

#include <system_error>

namespace kavelo::connectors {

Result<std::filesystem::path> resource_dir() {
  std::error_code ec;
  // Linux and most Unix-likes expose the running executable here.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path())
    return make_error("Couldn't find Kavelo's resource folder.");
  return exe.parent_path();
}

}  // namespace kavelo::connectors
