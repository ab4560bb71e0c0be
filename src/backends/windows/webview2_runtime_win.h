#pragma once
// Finding the web view: the WebView2 loader shipped beside the program, and
// through it the installed Microsoft Edge WebView2 Runtime. Without either
// the program cannot show a page, so it says so and does not start.
#include <windows.h>

#include <string>

#include "base/result.h"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace kavelo::win_backend {

using CreateWebViewEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* on_created);

// What the user reads when the runtime is not installed.
std::string webview2_missing_text();
// What the user reads when the loader is not beside the program.
std::string webview2_loader_missing_text();

struct WebView2Loader {
  HMODULE module = nullptr;
  CreateWebViewEnvironment create_environment = nullptr;
};

// Loads WebView2Loader.dll from the program's own folder, and checks that a
// runtime is installed: the loader, or the text to show.
Result<WebView2Loader> load_webview2();

// Shows `text` in a message box (after writing it to the log) and returns
// when the user closes it.
void tell_user_kavelo_cannot_start(const std::string& text);

}  // namespace kavelo::win_backend
