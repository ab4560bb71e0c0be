#include "platform/windows/known_folders_windows.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace kavelo::windows_platform {
namespace fs = std::filesystem;

namespace {

// The folder of `id` as it is now (no creation); nothing when the shell
// doesn't know it.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  std::optional<fs::path> result;
  if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') result = fs::path(raw);
  ::CoTaskMemFree(raw);
  return result;
}

}  // namespace

std::optional<fs::path> WindowsKnownFolders::roaming_app_data() const {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> WindowsKnownFolders::local_app_data() const {
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<fs::path> WindowsKnownFolders::home() const { return known_folder(FOLDERID_Profile); }

std::optional<fs::path> WindowsKnownFolders::private_fallback() const { return local_app_data(); }

}  // namespace kavelo::windows_platform
