#include "backends/windows/known_folders_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace kavelo::win_backend {
namespace fs = std::filesystem;

namespace {

// The folder of `id` as it is now, asked for with no flags: nothing when the
// shell doesn't know it or the folder is not there (nothing is created).
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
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

std::optional<fs::path> WindowsKnownFolders::private_fallback() const {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return fs::path(std::wstring(buffer, n));
}

}  // namespace kavelo::win_backend
