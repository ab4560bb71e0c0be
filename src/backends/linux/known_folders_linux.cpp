/*
 * Finds the per-user folders on Linux: the XDG variables when they hold absolute paths, else fixed
 * names under the home folder, whose own lookup falls back from $HOME to the user database. The
 * private fallback is a per-uid folder in the temporary directory, made or checked to be
 * owner-only.
 */
#include "backends/linux/known_folders_linux.h"

#include <pwd.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace kavelo::linux_backend {
namespace fs = std::filesystem;

namespace {

// An unset, empty or relative value gives none, so such a variable counts as absent.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// The home-relative name is used only when the variable gives none; with no home either, the
// result is none.
std::optional<fs::path> under_home(const LinuxKnownFolders& folders, const char* env,
                                   const char* fallback) {
  if (auto dir = absolute_env(env)) return dir;
  if (auto home = folders.home()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> LinuxKnownFolders::roaming_app_data() const {
  return under_home(*this, "XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> LinuxKnownFolders::local_app_data() const {
  return under_home(*this, "XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> LinuxKnownFolders::home() const {
  if (auto dir = absolute_env("HOME")) return dir;
  // sysconf gives -1 when it has no limit; 16384 bytes are then used for the entry's strings.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Any error, or no entry for the uid, gives none.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return fs::path(found->pw_dir);
}

std::optional<fs::path> LinuxKnownFolders::private_fallback() const {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) tmp = "/tmp";
  const uid_t uid = ::getuid();
  const fs::path dir = tmp / ("kavelo-" + std::to_string(uid));
  // EEXIST is let through because the checks below apply whoever made the name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Another user may have made the name first: trust it only when it is our
  // own real folder and nobody else can reach it.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

}  // namespace kavelo::linux_backend
