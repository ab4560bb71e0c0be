#include "sources/data_dir.h"

#include <system_error>

#include "platform/known_folders.h"

namespace kavelo {
namespace fs = std::filesystem;

namespace {

constexpr fs::perms PRIVATE_FOLDER = fs::perms::owner_all;

// Creates `folder` (and missing parents) and makes a newly created last
// component owner-only. Errors are ignored: the reads and writes that follow
// report them in their own way.
void make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(folder, PRIVATE_FOLDER, fs::perm_options::replace, ec);
}

}  // namespace

fs::path data_dir(const platform::KnownFolders* folders) {
  if (folders == nullptr) return {};
  std::optional<fs::path> base = folders->roaming_app_data();
  if (!base || base->empty()) base = folders->private_fallback();
  if (!base || base->empty()) return {};
  fs::path dir = *base / "Kavelo";
  make_private_folder(dir);
  return dir;
}

fs::path data_file(const platform::KnownFolders* folders, std::string_view name) {
  fs::path dir = data_dir(folders);
  if (dir.empty()) return {};
  return dir / fs::path(name);
}

fs::path captures_dir(const platform::KnownFolders* folders) {
  fs::path dir = data_dir(folders);
  if (dir.empty()) return {};
  dir /= "captures";
  make_private_folder(dir);
  return dir;
}

std::optional<fs::path> captures_file(const platform::KnownFolders* folders,
                                      const fs::path& stored) {
  if (stored.empty()) return std::nullopt;
  const fs::path dir = captures_dir(folders);
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(stored, ec);
  if (ec) return std::nullopt;
  if (!path_is_within(file, root)) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace kavelo
