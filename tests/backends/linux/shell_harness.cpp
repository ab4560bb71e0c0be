// Drives the real GTK/WebKit window shell with a small test page through the
// real bridge, dispatcher and runtime, under Xvfb. Both windows run the page;
// it calls commands and window operations, loads capture files through the
// asset scheme, tries a navigation away and an inline script, and reports
// back; the harness then sends an event that both pages must receive. Then
// a file dialog is opened from a runtime thread and answered on the
// user-interface thread, as a user would, and the capture bar closes itself
// with a call still unanswered (answered from another thread once the window
// is gone) and is made again. Last, a page that is not the program's, put
// into the main window past its navigation policy, calls a command: it must
// not be heard, and its wait ends without an answer.
//
//   shell_harness <web-view data folder> <captures folder> first|second
//
// "second" runs against the data folder a "first" run left behind and checks
// that the page's local storage survived. Exit code 0 when every check holds.
#include <glib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/windows.h"
#include "backends/linux/dialogs_linux.h"
#include "backends/linux/window_shell_linux.h"
#include "shell/asset_server.h"
#include "support/test_paths.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace kavelo;

namespace {

const char* INDEX = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>t</title>
<script>window.__inlineRan = true;</script>
<script type="module" src="/assets/test.js"></script>
</head><body style="background:#203040"><div id="root">test page</div></body></html>)";

const char* SCRIPT = R"JS(
const pending = new Map();
let next = 1;
function send(body) {
  const id = next++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.__KAVELO_IPC__.postMessage(JSON.stringify({ ...body, id }));
  });
}
const call = (cmd, args) => send({ kind: 'call', cmd, args });
const view = new URLSearchParams(location.search).get('view') || 'main';
const replies = {};  // how often each reply id arrived here
window.__KAVELO_IPC_RECEIVE__ = (m) => {
  if (m.kind === 'reply') {
    replies[m.id] = (replies[m.id] || 0) + 1;
    const p = pending.get(m.id);
    pending.delete(m.id);
    if (p) m.ok ? p.resolve(m.value) : p.reject(m.error);
  } else if (m.kind === 'event' && m.event === 'ping') {
    call('test_report', { view, ping: m.payload });
  } else if (m.kind === 'event' && m.event === 'close-bar' && view === 'minibar') {
    call('test_hold', {});
    send({ kind: 'window', op: 'close' });
  }
};
const outcome = (promise) => promise.then((v) => ({ ok: v }), (e) => ({ error: e }));
function image(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('load');
    img.onerror = () => resolve('error');
    img.src = src;
  });
}
(async () => {
  const r = { view };
  r.pin = await outcome(call('pin_target', { hwnd: 'x' }));
  r.unknown = await outcome(call('App_state', {}));
  r.asyncArgs = await outcome(call('project', {}));
  r.setSize = await outcome(send({ kind: 'window', op: 'setSize' }));
  r.focus = await outcome(send({ kind: 'window', op: 'setFocus' }));
  r.inline = window.__inlineRan === true;
  // The handler's own promise carries the reply text; no script delivers it.
  const direct = await window.webkit.messageHandlers.kavelo.postMessage(
    JSON.stringify({ kind: 'call', id: 9001, cmd: 'test_paths', args: {} }));
  r.direct = typeof direct === 'string' ? JSON.parse(direct) : String(direct);
  const paths = await call('test_paths', {});
  r.assetInside = await image('asset://localhost/' + encodeURIComponent(paths.inside));
  r.assetOutside = await image('asset://localhost/' + encodeURIComponent(paths.outside));
  r.assetDotDot = await image('asset://localhost/' + encodeURIComponent(paths.dotdot));
  r.storedBefore = localStorage.getItem('kavelo.test');
  if (view === 'main') localStorage.setItem('kavelo.test', 'kept');
  const before = location.href;
  try { location.href = 'https://example.invalid/'; } catch (e) {}
  await new Promise((res) => setTimeout(res, 300));
  r.stayed = location.href === before;
  r.directScripted = replies[9001] || 0;
  r.repeated = Object.keys(replies).filter((id) => replies[id] > 1);
  await call('test_report', r);
})();
)JS";

// Reports its call's answer in its title: "answered:<what the wait ended with>".
const char* FOREIGN = R"(<!doctype html><html><head><title>foreign</title></head><body><script>
window.webkit.messageHandlers.kavelo.postMessage(JSON.stringify({ kind: 'call', id: 1, cmd: 'test_report',
  args: { view: 'foreign' } })).then((v) => { document.title = 'answered:' + String(v); },
  () => { document.title = 'answered:rejected'; });
</script></body></html>)";

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The web view showing exactly `uri`, or none.
WebKitWebView* view_showing(std::string_view uri) {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    WebKitWebView* view = find_view(GTK_WIDGET(w->data));
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    if (shown && uri == shown) found = view;
  }
  g_list_free(windows);
  return found;
}

std::string sha256_expression(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: shell_harness <data folder> <captures folder> first|second\n";
    return 2;
  }
  const fs::path data = argv[1];
  const fs::path captures = argv[2];
  const bool second = std::string(argv[3]) == "second";
  fs::create_directories(captures);
  fs::copy_file(kavelo::testing::source_dir() / "resources" / "kavelo-icon.png", captures / "shot.png",
                fs::copy_options::overwrite_existing);
  std::ofstream(captures.parent_path() / "secret.png", std::ios::binary) << "not a capture";

  auto index = brotli_compress(INDEX);
  auto script = brotli_compress(SCRIPT);
  std::vector<EmbeddedFile> files = {{"/index.html", index}, {"/assets/test.js", script}};
  std::string hash = sha256_expression(SCRIPT);
  std::vector<CspHash> hashes = {{"/index.html", hash}};
  AppContext context = build_app_context({files, hashes, {}});

  linux_backend::ShellOptions options;
  options.files = context.files;
  options.windows = {context.main_window};
  options.allowed_window_ops = context.allowed_window_ops;
  options.captures_dir = [captures] { return captures; };
  options.webview_data_dir = data;
  auto created = linux_backend::GtkShell::create(std::move(options));
  if (!created) {
    std::cerr << "no shell: " << created.error_text() << "\n";
    return 1;
  }
  auto& shell = **created;

  AppState state;
  Runtime runtime;
  state.runtime = &runtime;
  state.platform.shell = &shell;
  state.platform.app = &shell;
  linux_backend::LinuxDialogs dialogs([&shell](std::function<void()> f) { shell.post_to_ui(std::move(f)); },
                                       [&shell] { return shell.on_ui_thread(); });
  json dialog_results;

  std::map<std::string, json> reports, pings;
  int bar_loads = 0;
  bool bar_recreated = false;
  platform::CommandResponder held;  // the bar's last call, answered once its window is gone
  bool held_answered = false;
  std::string foreign_title;
  std::vector<std::string> failures;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  };
  auto finish = [&] {
    for (const auto& [view, r] : reports) {
      auto err = [&](const char* key) { return r.value(key, json::object()).value("error", std::string("<none>")); };
      expect(err("pin") == "invalid args `hwnd` for command `pin_target`: invalid type: string \"x\", expected i64",
             view + " pin: " + err("pin"));
      expect(err("unknown") == "Command App_state not found", view + " unknown: " + err("unknown"));
      expect(err("asyncArgs") == "invalid args `id` for command `project`: command project missing required key id",
             view + " asyncArgs: " + err("asyncArgs"));
      expect(err("setSize") == "window.setSize is not allowed for the window " + view,
             view + " setSize: " + err("setSize"));
      expect(r.value("focus", json::object()).contains("ok"), view + " focus refused");
      expect(r.value("inline", true) == false, view + " inline script ran despite the policy");
      expect(r.value("assetInside", "") == "load", view + " capture file did not load");
      expect(r.value("assetOutside", "") == "error", view + " file outside the captures folder loaded");
      expect(r.value("assetDotDot", "") == "error", view + " .. escaped the captures folder");
      expect(r.value("stayed", false), view + " navigated away from the program's page");
      const json direct = r.value("direct", json());
      expect(direct.is_object() && direct.value("id", 0) == 9001 && direct.value("ok", false),
             view + " the handler's promise did not carry the reply: " + direct.dump());
      expect(r.value("directScripted", -1) == 0, view + " a reply came as a script as well");
      const json repeated = r.value("repeated", json());
      expect(repeated == json::array(), view + " replies arrived twice: " + repeated.dump());
      json stored = r.value("storedBefore", json());
      // Only the main page writes; both read what a first run left.
      if (second) {
        expect(stored == "kept", view + " local storage lost: " + stored.dump());
      } else if (view == "main") {
        expect(stored.is_null(), view + " local storage not fresh: " + stored.dump());
      }
    }
    expect(dialog_results.value("opened", json::array({"x"})).empty(), "a cancelled open dialog returned files");
    expect(dialog_results.value("saved", "").size() > 11 &&
               dialog_results.value("saved", "").substr(dialog_results.value("saved", "").size() - 11) == "/render.mp4",
           "the save dialog did not return the chosen name: " + dialog_results.dump());
    expect(bar_recreated, "the capture bar closed by its page was not made again");
    expect(held_answered, "the bar's call was not answered after its window went");
    expect(!reports.count("foreign"), "a page that is not the program's was heard");
    expect(foreign_title == "answered:undefined", "the foreign page's wait ended with " + foreign_title);
    for (const char* view : {"main", "minibar"}) {
      expect(pings.count(view) && pings[view] == json{{"n", 1}}, std::string(view) + " did not get the event");
    }
    json out = {{"reports", reports},   {"pings", pings},       {"dialogs", dialog_results},
                {"failures", failures}, {"scriptHash", hash}, {"foreignTitle", foreign_title}};
    std::cout << out.dump(2) << std::endl;
    shell.quit(failures.empty() ? 0 : 1);
  };

  std::function<void(std::string)> on_foreign_title = [&](std::string title) {
    if (!foreign_title.empty()) return;
    foreign_title = std::move(title);
    shell.post_to_ui(finish);
  };
  // Once the bar's window is gone, the call it left waiting is answered from
  // another thread; then the bar is shown again.
  std::function<gboolean()> once_bar_gone = [&]() -> gboolean {
    if (shell.has_window(MINIBAR_WINDOW)) return G_SOURCE_CONTINUE;
    if (held) {
      std::thread([&] {
        held(std::string("null"));
        held = nullptr;
      }).join();
      held_answered = true;
    }
    set_minibar_visible(state, true);
    return G_SOURCE_REMOVE;
  };

  // A foreign page in the main window: the navigation policy keeps such
  // pages out, so it is let past once, to show that the bridge refuses them
  // on its own.
  std::function<void()> foreign_page = [&] {
    WebKitWebView* view = view_showing("kavelo://app/index.html");
    if (!view) {
      failures.push_back("no main view to load a foreign page into");
      return finish();
    }
    // The shell's policy handler is the view's one without data (GLib
    // matches by signal only together with a closure, function or data).
    const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    if (g_signal_handlers_block_matched(view, match, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                                        nullptr, nullptr, nullptr) != 1) {
      failures.push_back("the main view's navigation policy could not be set aside");
      return finish();
    }
    g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                       const char* title = webkit_web_view_get_title(v);
                       if (title && std::string_view(title).starts_with("answered:")) {
                         (*static_cast<std::function<void(std::string)>*>(data))(title);
                       }
                     }),
                     &on_foreign_title);
    webkit_web_view_load_html(view, FOREIGN, "https://example.com/");
  };

  shell.set_command_handler([&](platform::CommandRequest call, platform::CommandResponder respond) {
    if (call.name == "test_paths") {
      respond(json{{"inside", (captures / "shot.png").string()},
                   {"outside", (captures.parent_path() / "secret.png").string()},
                   {"dotdot", (captures / ".." / "secret.png").string()}}
                  .dump());
      return true;
    }
    if (call.name == "test_hold") {
      held = std::move(respond);
      return true;
    }
    if (call.name == "test_report") {
      std::string view = call.args.value("view", "");
      if (call.args.contains("ping")) {
        pings[view] = call.args["ping"];
        if (pings.size() == 2) {
          // Blocking dialogs from a runtime thread; the answers come on the
          // user-interface thread: cancel the open dialog, accept the save one.
          g_timeout_add(
              100,
              [](gpointer) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w; w = w->next) {
                  if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
                  bool save = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w->data)) == GTK_FILE_CHOOSER_ACTION_SAVE;
                  gtk_dialog_response(GTK_DIALOG(w->data), save ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
                }
                g_list_free(windows);
                return G_SOURCE_CONTINUE;
              },
              nullptr);
          runtime.spawn_blocking([&] {
            auto opened = dialogs.open_files("Import images", {{"Images", {"png", "jpg"}}});
            auto saved = dialogs.save_file("Save the video", "render.mp4", {{"Video", {"mp4"}}});
            shell.post_to_ui([&, opened, saved] {
              dialog_results["opened"] = json::array();
              for (const auto& f : opened) dialog_results["opened"].push_back(f.string());
              dialog_results["saved"] = saved ? saved->string() : "";
              // The bar's page closes its own window; showing the bar again
              // makes a new one, whose page reports once more.
              shell.emit("close-bar", "null");
              g_timeout_add(
                  50, [](gpointer task) -> gboolean { return (*static_cast<std::function<gboolean()>*>(task))(); },
                  &once_bar_gone);
            });
          });
        }
      } else {
        reports[view] = call.args;
        if (view == "minibar" && ++bar_loads == 2) {
          bar_recreated = true;
          shell.post_to_ui(foreign_page);
        } else if (reports.size() == 2 && pings.empty()) {
          shell.emit("ping", R"({"n":1})");
        }
      }
      respond(std::string("null"));
      return true;
    }
    return dispatch_command(state, std::move(call), std::move(respond));
  });

  g_timeout_add_seconds(
      60,
      [](gpointer p) -> gboolean {
        std::cerr << "shell_harness: timed out\n";
        static_cast<linux_backend::GtkShell*>(p)->quit(3);
        return G_SOURCE_REMOVE;
      },
      &shell);

  int code = shell.run([&] { set_minibar_visible(state, true); });
  if (code != 0 && failures.empty()) {
    std::cout << json{{"reports", reports}, {"pings", pings}, {"barLoads", bar_loads}, {"held", held_answered},
                      {"foreignTitle", foreign_title}}
                     .dump(2)
              << std::endl;
  }
  std::fflush(stdout);
  std::_Exit(code);
}
