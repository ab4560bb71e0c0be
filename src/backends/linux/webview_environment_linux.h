#pragma once
// The variables the program sets in its own environment for its web process.
// Programs it starts must not inherit them, so the names it set are kept.
#include <filesystem>
#include <string>
#include <vector>

namespace kavelo::linux_backend {

// Sets each variable the user has not set, before the program's threads read
// the environment; answers the names it set (those the user set stay theirs).
// `render_nodes` is the folder of the GPU's render nodes.
std::vector<std::string> set_webview_environment(const std::filesystem::path& render_nodes = "/dev/dri");

}  // namespace kavelo::linux_backend
