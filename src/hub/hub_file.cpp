#include "hub/hub_file.h"

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "common/atomic_file.h"
#include "hub/link.h"

namespace kavelo {
namespace {

std::uint32_t own_pid() {
#if defined(_WIN32)
  return static_cast<std::uint32_t>(_getpid());
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

}  // namespace

std::string hub_file_text(const Link& link) {
  const nlohmann::json doc{{"pid", own_pid()}, {"port", link.port}, {"token", link.token}, {"version", KAVELO_VERSION}};
  return doc.dump(2);
}

Status write_hub_file(const std::filesystem::path& path, const Link& link) {
  if (path.empty()) return make_error("no data folder");
  return write_file_atomic(path, hub_file_text(link), PRIVATE_FILE);
}

}  // namespace kavelo
