/*
 * Loads the WebView2 loader library from the program's own folder, looks up its two entry points
 * and asks it for the installed runtime's version. A missing library, a missing entry point or an
 * empty version each ends in the text meant for the user. tell_user_kavelo_cannot_start writes
 * that text to the log and shows it in a blocking message box.
 */
#include "backends/windows/webview2_runtime_win.h"

#include <objbase.h>

#include <filesystem>

#include "base/log.h"
#include "base/win_text.h"

namespace kavelo::win_backend {

namespace {

using GetRuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::filesystem::path program_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A path that was cut off fills the whole buffer. The buffer then doubles from MAX_PATH (260,
    // 520, 1040, ...) until the path fits, and the search gives up at 32768 characters.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string webview2_missing_text() {
  return "Kavelo needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
         "Get it from https://developer.microsoft.com/microsoft-edge/webview2/ (the Evergreen Standalone "
         "Installer), install it and start Kavelo again.";
}

std::string webview2_loader_missing_text() {
  return "Kavelo's files are incomplete: WebView2Loader.dll is missing from its folder. Reinstall Kavelo.";
}

Result<WebView2Loader> load_webview2() {
  // Only the copy beside the program, never one found on the search path.
  const std::filesystem::path dll = program_folder() / L"WebView2Loader.dll";
  // Because the path is absolute, this flag makes the library's own dependencies resolve from its
  // folder first.
  HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return make_error(webview2_loader_missing_text());
  WebView2Loader loader;
  loader.module = module;
  loader.create_environment = reinterpret_cast<CreateWebViewEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version_of = reinterpret_cast<GetRuntimeVersion>(
      reinterpret_cast<void*>(::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !version_of) return make_error(webview2_loader_missing_text());
  LPWSTR version = nullptr;
  const HRESULT hr = version_of(nullptr, &version);
  // A null or empty version string counts as no runtime, even when the call succeeds.
  const bool found = SUCCEEDED(hr) && version != nullptr && *version != L'\0';
  if (version) {
    log_line("WebView2 Runtime " + utf8_from_wide(version));
    ::CoTaskMemFree(version);
  }
  if (!found) return make_error(webview2_missing_text());
  return loader;
}

void tell_user_kavelo_cannot_start(const std::string& text) {
  log_line(text);
  std::fflush(stderr);
  std::wstring message = wide_from_utf8(text);
  ::MessageBoxW(nullptr, message.c_str(), L"Kavelo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace kavelo::win_backend
