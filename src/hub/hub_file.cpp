/*
 * Builds hub.json from the link's port and token plus this process's id and the build's version,
 * writes it, and locates or deletes it in the data folder.
 */
#include "hub/hub_file.h"

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/process_id.h"
#include "hub/link.h"
#include "sources/data_dir.h"

namespace kavelo {

std::string hub_file_text(const Link& link) {
  const nlohmann::json doc{
      {"pid", own_process_id()}, {"port", link.port}, {"token", link.token}, {"version", KAVELO_VERSION}};
  return doc.dump(2);
}

Status write_hub_file(const std::filesystem::path& path, const Link& link) {
  // An empty path means no data folder was found; nothing is written and the caller gets an error.
  if (path.empty()) return make_error("no data folder");
  return write_file_atomic(path, hub_file_text(link), PRIVATE_FILE);
}

std::filesystem::path hub_file_path(const platform::KnownFolders* folders) { return data_file(folders, "hub.json"); }

void delete_hub_file(const platform::KnownFolders* folders) {
  const auto path = hub_file_path(folders);
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace kavelo
