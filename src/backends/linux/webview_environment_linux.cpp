#include "backends/linux/webview_environment_linux.h"

#include <cstdlib>

namespace kavelo::linux_backend {

namespace {

void set_unless_user_set(const char* name, const char* value, std::vector<std::string>& set) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, value, 0) == 0) set.emplace_back(name);
}

bool has_render_node(const std::filesystem::path& render_nodes) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(render_nodes, ec)) {
    if (e.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> set_webview_environment(const std::filesystem::path& render_nodes) {
  std::vector<std::string> set;
  // Without a GPU render node, GL is Mesa's software rasteriser, and WebKit's
  // GPU painting is CPU painting through LLVM-compiled shaders with a GL
  // context, a Skia context and glyph atlases for each page: with two pages
  // (main window and capture bar) most of what compositing costs. Skia paints
  // the same pixels on the CPU without them; the compositor is unchanged.
  if (!has_render_node(render_nodes)) set_unless_user_set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", set);
  // The pages are a small interface: JavaScriptCore's optimising compilers
  // (DFG and, above it, FTL) would page megabytes of compiler code and heap
  // into the web process and speed up nothing a user could notice; the
  // interpreter and the baseline JIT stay.
  set_unless_user_set("JSC_useDFGJIT", "0", set);
  return set;
}

}  // namespace kavelo::linux_backend
