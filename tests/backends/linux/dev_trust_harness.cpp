// Checks, in the real window shell under Xvfb, which https images and videos
// a page can show when the shell is told about a development service with its
// own certificate authority. Two local services run, each with its own
// authority; each holds one uploaded image and one video made from it.
//
//   dev_trust_harness <web-view data folder> trusted|wrong-authority
//
// trusted:          the shell is given service A and A's authority. A's image
//                   and video show; the same image by another host name of A
//                   does not (the trust is for A's host alone); B's do not.
// wrong-authority:  the shell is given service A with B's authority: A's
//                   certificate does not check out, nothing is trusted, and
//                   nothing shows.
// Exit code 0 when every check holds.
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../api/local_service.h"
#include "app/context.h"
#include "base/base64.h"
#include "capture/image_jpeg.h"
#include "backends/linux/window_shell_linux.h"
#include "shell/asset_server.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace kavelo;

namespace {

const char* INDEX = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>t</title>
<script type="module" src="/assets/test.js"></script>
</head><body><div id="root">trust</div></body></html>)";

const char* SCRIPT = R"JS(
const pending = new Map();
let next = 1;
window.__KAVELO_IPC_RECEIVE__ = (m) => {
  const p = m.kind === 'reply' && pending.get(m.id);
  if (p) { pending.delete(m.id); m.ok ? p.resolve(m.value) : p.reject(m.error); }
};
function call(cmd, args) {
  const id = next++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.__KAVELO_IPC__.postMessage(JSON.stringify({ kind: 'call', cmd, args, id }));
  });
}
// The width the page sees: the image's natural width, the video's frame
// width once its first frame is there; 0 when it fails to load.
function width(kind, src) {
  return new Promise((resolve) => {
    if (kind === 'image') {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve(0);
      img.src = src;
      return;
    }
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.onloadeddata = () => resolve(video.videoWidth);
    video.onerror = () => resolve(0);
    video.src = src;
    document.body.appendChild(video);
  });
}
(async () => {
  const cases = await call('test_cases', {});
  const widths = {};
  for (const c of cases) widths[c.name] = await width(c.kind, c.url);
  await call('test_report', widths);
})();
)JS";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls a tool of the service with its ready API key; answers the tool's
// structured result.
json call_tool(test_support::LocalService& service, const std::string& tool, const json& arguments) {
  json call = {{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "tools/call"},
               {"params", {{"name", tool}, {"arguments", arguments}}}};
  api::HttpRequest request;
  request.method = "POST";
  request.url = service.base_url() + "/api/mcp";
  request.headers = {{"X-API-Key", service.api_key()}, {"Content-Type", "application/json"}};
  request.body = call.dump();
  auto result = service.http().send(request);
  if (!result.ok() || result.value().status != 200) throw std::runtime_error(tool + " failed");
  json reply = json::parse(result.value().body);
  if (!reply.contains("result") || !reply["result"].contains("structuredContent")) {
    throw std::runtime_error(tool + " failed: " + reply.dump());
  }
  return reply["result"]["structuredContent"];
}

// The https addresses of an uploaded PNG and of a short video made from it.
struct Media {
  std::string image, video;
};

Media make_media(test_support::LocalService& service, const std::string& png) {
  std::span bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  json image = call_tool(service, "upload_image", {{"image_base64", base64_encode(bytes)}, {"mime_type", "image/png"}});
  json job = call_tool(service, "animate_image", {{"image_url", image["image_url"]}, {"seconds", "4"}});
  for (int i = 0; i < 10; ++i) {
    json video = call_tool(service, "get_video", {{"job_id", job["jobId"]}});
    if (video.value("status", "") == "done") return {image["image_url"], video["videoUrl"]};
    if (video.value("status", "") == "failed") throw std::runtime_error("the service made no video");
  }
  throw std::runtime_error("the service's video did not finish");
}

std::string replace_host(std::string url, const std::string& from, const std::string& to) {
  auto at = url.find("://" + from);
  if (at == std::string::npos) throw std::runtime_error("unexpected address " + url);
  return url.replace(at + 3, from.size(), to);
}

// The services stop when this returns (also on an exception); the shell is
// left to the process's end.
int run_checks(const fs::path& data, const std::string& mode) {
  const bool trusted = mode == "trusted";
  test_support::LocalService a, b;
  const std::string png = read_file(kavelo::testing::source_dir() / "resources" / "kavelo-icon.png");
  const Media own = make_media(a, png);
  const Media other = make_media(b, png);

  // Each case: the address, and whether the page must show it.
  struct Case {
    std::string name, kind, url;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"own service's image", "image", own.image, trusted},
      {"own service's video", "video", own.video, trusted},
      {"own service's image by another host name", "image", replace_host(own.image, "127.0.0.1", "localhost"), false},
      {"another local service's image", "image", other.image, false},
      {"another local service's video", "video", other.video, false},
  };

  auto index = brotli_compress(INDEX);
  auto script = brotli_compress(SCRIPT);
  std::vector<EmbeddedFile> files = {{"/index.html", index}, {"/assets/test.js", script}};
  AppContext context = build_app_context({files, {}, {}});
  context.main_window.visible = true;

  linux_backend::ShellOptions options;
  options.files = context.files;
  options.windows = {context.main_window};
  options.webview_data_dir = data;
  options.dev_service_url = a.base_url();
  options.dev_service_ca_file = trusted ? a.ca_file() : b.ca_file();
  auto created = linux_backend::GtkShell::create(std::move(options));
  if (!created) {
    std::cerr << "no shell: " << created.error_text() << "\n";
    return 1;
  }
  auto& shell = *created.value().release();

  std::vector<std::string> failures;
  json widths;
  shell.set_command_handler([&](platform::CommandRequest call, platform::CommandResponder respond) {
    if (call.name == "test_cases") {
      json list = json::array();
      for (const auto& c : cases) list.push_back({{"name", c.name}, {"kind", c.kind}, {"url", c.url}});
      respond(list.dump());
      return true;
    }
    if (call.name == "test_report") {
      widths = call.args;
      for (const auto& c : cases) {
        int w = widths.value(c.name, -1);
        if ((w > 0) != c.shows) {
          failures.push_back(c.name + (c.shows ? " did not show" : " showed") + " (width " +
                             std::to_string(w) + ")");
        }
      }
      respond(std::string("null"));
      shell.quit(failures.empty() ? 0 : 1);
      return true;
    }
    return false;
  });

  g_timeout_add_seconds(
      60,
      [](gpointer p) -> gboolean {
        std::cerr << "dev_trust_harness: timed out\n";
        static_cast<linux_backend::GtkShell*>(p)->quit(3);
        return G_SOURCE_REMOVE;
      },
      &shell);

  int code = shell.run({});
  std::cout << json{{"mode", mode}, {"widths", widths}, {"failures", failures}}.dump(2) << std::endl;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dev_trust_harness <data folder> trusted|wrong-authority\n";
    return 2;
  }
  int code = 1;
  try {
    code = run_checks(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "dev_trust_harness: " << e.what() << "\n";
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
