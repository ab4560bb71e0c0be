#pragma once
// Starting the web view's environment: its data folder, the program's two
// schemes (secure, with an authority: "kavelo://app"; the asset scheme open to
// requests from the program's own pages), and the oldest runtime the SDK
// works with.
#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>

#include "backends/windows/webview2_runtime_win.h"

namespace kavelo::win_backend {

// `done` gets the environment, or the failure with none; it may run before
// this returns. A failure to start at all is returned instead.
HRESULT start_webview2_environment(const WebView2Loader& loader, const std::filesystem::path& data_dir,
                                   std::function<void(HRESULT, ICoreWebView2Environment*)> done);

}  // namespace kavelo::win_backend
