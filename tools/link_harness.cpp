// A headless driver for the local link: the real link and application state,
// no window. Events come out as JSON lines on standard output; commands come
// in on standard input, one per line:
//
//   capture <app> <pid> <capture|views> [timeout_ms]
//       asks the live connector of <app> (that process, else the newest one)
//       for a capture; prints "capture-result" with the views, each image
//       written to a file beside hub.json, and the sources they make
//   sign-in <state> [timeout_ms]
//       waits for the browser redirect carrying <state>; prints
//       "sign-in-waiting", then "sign-in-result"
//   connectors        prints the live-connector table
//   quit              stops (also at the end of input)
//
// Options: --roaming DIR (the roaming folder; default the user's),
// --ports FIRST-LAST (default the link's own range; 0-0: any free port).
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program_services.h"
#include "app/runtime.h"
#include "app/app_state.h"
#include "base/atomic_file.h"
#include "base/source_json.h"
#include "base/uuid.h"
#include "capture/connector_images.h"
#include "capture/framing.h"
#include "capture/image_decode.h"
#include "capture/worker_pool.h"
#include "hub/hub_file.h"
#include "base/path_utf8.h"
#include "hub/link.h"
#include "platform/app_handle.h"
#include "backends/fake/known_folders_fake.h"
#if defined(_WIN32)
#include "backends/windows/known_folders_win.h"
#else
#include "backends/linux/known_folders_linux.h"
#endif
#include "sources/data_dir.h"

namespace {

using json = nlohmann::json;
using namespace kavelo;

std::mutex out_mutex;

void print(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingAppHandle : public platform::AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    print(json{{"event", event}, {"payload", json::parse(payload_json, nullptr, false)}});
  }
  void post_to_ui(std::function<void()> task) override { task(); }
};

std::uint32_t to_u32(const std::string& s, std::uint32_t fallback) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : fallback;
}

void run_capture(AppState& state, Link& link, std::string app, std::uint32_t pid, std::string kind,
                 std::uint32_t timeout_ms) {
  auto connector = find_live_connector(link, app, pid);
  if (!connector && pid != 0) connector = find_live_connector(link, app, 0);
  if (!connector) {
    print(json{{"event", "capture-result"}, {"ok", false}, {"error", "no live connector"}});
    return;
  }
  Settings s;
  {
    std::lock_guard lock(state.settings_mutex);
    s = clone_settings(state.settings);
  }
  const Size size = output_size(s.aspect, s.longEdge);
  ConnectorJob job{new_uuid(), kind, s.aspect, size.width, size.height, s.hideGrid};
  const std::string id = job.id;
  print(json{{"event", "capture-queued"}, {"job", id}, {"connector", connector_key(connector->app, connector->pid)}});
  ConnectorReply reply = run_connector_job(link, *connector, std::move(job), std::chrono::milliseconds(timeout_ms));
  if (!reply.ok()) {
    print(json{{"event", "capture-result"}, {"job", id}, {"ok", false}, {"error", reply.error_text()}});
    return;
  }
  json views = json::array();
  int n = 0;
  for (const SavedView& v : *reply) {
    const auto path = data_file(state.platform.folders, "harness-" + id + "-" + std::to_string(n++) + ".img");
    (void)write_file_atomic(path, v.image);
    json entry{{"app", v.app}, {"pid", v.pid}, {"bytes", v.image.size()}, {"file", path.string()}};
    entry["view"] = v.view ? json(*v.view) : json(nullptr);
    entry["document"] = v.document ? json(*v.document) : json(nullptr);
    auto image = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(v.image.data()), v.image.size()));
    if (image) {
      entry["width"] = image->width;
      entry["height"] = image->height;
    }
    views.push_back(std::move(entry));
  }
  // The sources these views make, as the capture job would add them.
  const auto sources = views_to_sources(std::move(*reply), s, std::nullopt, captures_dir(state.platform.folders));
  print(json{{"event", "capture-result"},
             {"job", id},
             {"ok", true},
             {"views", std::move(views)},
             {"sources", json::parse(sources_json(sources))}});
}

void run_sign_in(Link& link, std::string sign_in_state, std::uint32_t timeout_ms) {
  auto receiver = begin_sign_in(link, sign_in_state);
  print(json{{"event", "sign-in-waiting"},
             {"state", sign_in_state},
             {"redirect", "http://127.0.0.1:" + std::to_string(link.port) + "/callback"}});
  auto got = receiver.wait_for(std::chrono::milliseconds(timeout_ms));
  if (!got) {
    print(json{{"event", "sign-in-result"}, {"ok", false}, {"error", "Sign-in timed out. Try again."}});
  } else if (got->ok()) {
    print(json{{"event", "sign-in-result"}, {"ok", true}, {"code", got->value()}});
  } else {
    print(json{{"event", "sign-in-result"}, {"ok", false}, {"error", got->error_text()}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t first = LINK_FIRST_PORT, last = LINK_LAST_PORT;
#if defined(_WIN32)
  std::unique_ptr<platform::KnownFolders> folders = std::make_unique<win_backend::WindowsKnownFolders>();
#else
  std::unique_ptr<platform::KnownFolders> folders = std::make_unique<linux_backend::LinuxKnownFolders>();
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--roaming" && i + 1 < argc) {
      auto f = std::make_unique<fake_backend::FakeKnownFolders>();
      f->roaming = path_from_utf8(argv[++i]);
      folders = std::move(f);
    } else if (arg == "--ports" && i + 1 < argc) {
      const std::string range = argv[++i];
      const auto dash = range.find('-');
      first = static_cast<std::uint16_t>(to_u32(range.substr(0, dash), 0));
      last = dash == std::string::npos ? first : static_cast<std::uint16_t>(to_u32(range.substr(dash + 1), 0));
    } else {
      std::fprintf(stderr, "usage: link_harness [--roaming DIR] [--ports FIRST-LAST]\n");
      return 2;
    }
  }

  WorkerPool pool;  // held by the main thread, as the program holds it
  PrintingAppHandle app;
  Runtime runtime;  // the link's requests; the link is stopped before it goes
  AppState state;
  state.runtime = &runtime;
  state.platform.app = &app;
  state.platform.folders = folders.get();

  auto started = start_link(state, first, last);
  if (!started) {
    print(json{{"event", "link-failed"}, {"error", started.error_text()}});
    return 1;
  }
  std::shared_ptr<Link> link = *started;
  state.link.set(link);
  print(json{{"event", "link-started"}, {"port", link->port}, {"hubFile", path_to_utf8(hub_file_path(state.platform.folders))}});

  std::vector<std::thread> work;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) continue;
    if (cmd == "quit") break;
    if (cmd == "capture") {
      std::string app_key, pid, kind = "capture", timeout;
      in >> app_key >> pid >> kind >> timeout;
      const std::uint32_t ms = to_u32(timeout, kind == "views" ? 120'000 : 25'000);
      work.emplace_back(run_capture, std::ref(state), std::ref(*link), app_key, to_u32(pid, 0), kind, ms);
    } else if (cmd == "sign-in") {
      std::string sign_in_state, timeout;
      in >> sign_in_state >> timeout;
      work.emplace_back(run_sign_in, std::ref(*link), sign_in_state, to_u32(timeout, 600'000));
    } else if (cmd == "connectors") {
      json list = json::array();
      {
        std::lock_guard lock(link->live_mutex);
        for (const auto& [key, c] : link->live) list.push_back(json::parse(live_connector_json(c).dump()));
      }
      print(json{{"event", "connectors"}, {"live", std::move(list)}});
    } else {
      print(json{{"event", "unknown-command"}, {"command", cmd}});
    }
  }
  // Wake whatever still waits: a dropped sender ends its receiver's wait.
  {
    std::lock_guard lock(link->waiters_mutex);
    link->waiters.clear();
  }
  {
    std::lock_guard lock(link->pending_mutex);
    link->pending.reset();
  }
  for (auto& t : work) t.join();
  delete_hub_file(state.platform.folders);
  stop_link(*link);
  print(json{{"event", "stopped"}});
  return 0;
}
