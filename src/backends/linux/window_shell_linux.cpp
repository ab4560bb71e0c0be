#include "backends/linux/window_shell_linux.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <deque>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "backends/linux/dev_service_trust_linux.h"
#include "backends/linux/resize_grips_linux.h"
#include "shell/bridge.h"

namespace kavelo::linux_backend {

namespace {


// Defines the page's transport before any page script runs. The native side
// still checks, per message, that the sending page is one of ours.
constexpr const char* BRIDGE_SCRIPT = R"JS(
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kavelo;
  if (!handler || window.__KAVELO_IPC__) return;
  Object.defineProperty(window, '__KAVELO_IPC__', {
    value: Object.freeze({ postMessage: function (text) { handler.postMessage(String(text)); } }),
    writable: false,
    configurable: false
  });
})();
)JS";

std::string_view uri_text(const char* uri) { return uri ? std::string_view(uri) : std::string_view(); }

void finish_request(WebKitURISchemeRequest* request, const AssetResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  std::string mime = r.mime.substr(0, r.mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
  if (!r.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", r.csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

struct GtkShell::Window {
  Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<bool()> on_close;
  // The last button press on the page, for moves started from drag regions.
  guint button = 1;
  gint root_x = 0;
  gint root_y = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  // Reloads after the page's process ended, to stop a crash loop.
  std::deque<gint64> reloads;
  bool drawn = false;  // the page has drawn once
  std::string deferred_uri;  // a page that waits for the first page to draw
};

struct GtkShell::Impl {
  GtkShell* self = nullptr;
  ShellOptions options;
  std::thread::id ui_thread;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;  // UI thread only

  std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;  // mirrors `windows` for other threads

  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;

  std::mutex handler_mutex;
  platform::CommandHandler handler;

  int exit_code = 0;
  bool warned_foreign = false;
  // Pages after the first load once the first has drawn (or after a while):
  // they share its web process, whose one script thread would otherwise
  // split its time between them on the way to the first paint.
  bool first_drawn = false;

  void release_deferred() {
    if (first_drawn) return;
    first_drawn = true;
    for (auto& [label, w] : windows) {
      if (w->deferred_uri.empty()) continue;
      webkit_web_view_load_uri(w->view, w->deferred_uri.c_str());
      w->deferred_uri.clear();
    }
  }

  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void evaluate(Window* w, const std::string& message) {
    std::string script = receive_script(message);
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // Sends a message to the page in window `label`, if it is still there.
  void send(const std::string& label, std::string message) {
    self->on_ui([this, label, message = std::move(message)] {
      if (Window* w = find(label)) evaluate(w, message);
    });
  }

  void ensure_context();
  void create(const platform::WindowConfig& c);
  void request_close(Window* w);
  void window_op(Window* w, const std::string& op);
  void on_message(Window* w, const std::string& text);
  BridgeHost bridge_host();
  void forget(Window* w);
};

// ---------------------------------------------------------------------------
// Schemes and web context

void GtkShell::Impl::ensure_context() {
  if (context) return;
  std::string data = (options.webview_data_dir / "data").string();
  std::string cache = (options.webview_data_dir / "cache").string();
  if (!options.webview_data_dir.empty()) {
    g_mkdir_with_parents(options.webview_data_dir.c_str(), 0700);
    g_chmod(options.webview_data_dir.c_str(), 0700);
  }
  WebKitWebsiteDataManager* manager =
      options.webview_data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                            cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  for (const char* scheme : {"kavelo", "asset"}) {
    webkit_web_context_register_uri_scheme(
        context, scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* impl = static_cast<Impl*>(data);
          auto dir = impl->options.captures_dir ? impl->options.captures_dir() : std::filesystem::path();
          finish_request(request,
                         serve_shell_request(webkit_uri_scheme_request_get_uri(request), impl->options.files, dir));
        },
        this, nullptr);
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"kavelo", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  if (!options.dev_service_url.empty() && !options.dev_service_ca_file.empty()) {
    if (Status s = trust_dev_service(context, options.dev_service_url, options.dev_service_ca_file); !s) {
      log_line("the pages cannot show the development service's images and videos: " + s.error_text());
    }
  }
}

// ---------------------------------------------------------------------------
// Windows

void GtkShell::Impl::create(const platform::WindowConfig& c) {
  if (find(c.label)) return;
  ensure_context();
  auto w = std::make_unique<Window>();
  w->impl = this;
  w->label = c.label;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = win;
  gtk_window_set_title(GTK_WINDOW(win), c.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<gint>(std::lround(c.width)),
                              static_cast<gint>(std::lround(c.height)));
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(std::lround(c.min_width.value_or(0)));
    hints.min_height = static_cast<gint>(std::lround(c.min_height.value_or(0)));
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!c.resizable) {
    gtk_widget_set_size_request(win, static_cast<gint>(std::lround(c.width)),
                                static_cast<gint>(std::lround(c.height)));
  }
  gtk_window_set_resizable(GTK_WINDOW(win), c.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), c.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(win), c.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), c.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), c.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), c.focused);
  if (c.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
  }
  if (c.x && c.y) {
    gtk_window_move(GTK_WINDOW(win), static_cast<gint>(std::lround(*c.x)), static_cast<gint>(std::lround(*c.y)));
  } else if (c.centered) {
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::kavelo",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     char* text = jsc_value_to_string(value);
                     std::string message(text ? text : "");
                     g_free(text);
                     w->impl->on_message(w, message);
                   }),
                   w.get());
  webkit_user_content_manager_register_script_message_handler(content, "kavelo");

  // All pages share one web process: a view related to an existing one runs
  // in that one's process.
  WebKitWebView* related = windows.empty() ? nullptr : windows.begin()->second->view;
  w->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", content, nullptr)
                                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GdkRGBA bg{0, 0, 0, 0};
  if (!c.transparent && c.background) {
    bg = {c.background->r / 255.0, c.background->g / 255.0, c.background->b / 255.0, c.background->a / 255.0};
  } else if (!c.transparent) {
    bg = {1, 1, 1, 1};
  }
  webkit_web_view_set_background_color(w->view, &bg);

  // Only the program's own pages are shown; anything else is refused.
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
                     WebKitURIRequest* req = webkit_navigation_action_get_request(action);
                     const char* uri = webkit_uri_request_get_uri(req);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri_text(uri))) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // A page whose process died would leave the window blank for good: load it
  // again, at most three times a minute.
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     gint64 now = g_get_monotonic_time();
                     while (!w->reloads.empty() && now - w->reloads.front() > 60 * G_USEC_PER_SEC) {
                       w->reloads.pop_front();
                     }
                     if (w->reloads.size() >= 3) {
                       log_line("the page of the " + w->label + " window keeps ending; not loading it again");
                       return;
                     }
                     w->reloads.push_back(now);
                     log_line("the page of the " + w->label + " window ended; loading it again");
                     webkit_web_view_reload(view);
                   }),
                   w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->button = e->button;
                     w->root_x = static_cast<gint>(e->x_root);
                     w->root_y = static_cast<gint>(e->y_root);
                     w->press_time = e->time;
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     return w->on_close && w->on_close() ? TRUE : FALSE;
                   }),
                   w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->impl->forget(w);
                   }),
                   w.get());

  // The page's load and the view's first draw after it (traced at start-up).
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (e == WEBKIT_LOAD_COMMITTED) trace_step(w->label + " window: page committed");
                     if (e == WEBKIT_LOAD_FINISHED) trace_step(w->label + " window: page loaded");
                   }),
                   w.get());
  g_signal_connect_after(w->view, "draw", G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) -> gboolean {
                           auto* w = static_cast<Window*>(data);
                           if (w->drawn || webkit_web_view_get_estimated_load_progress(WEBKIT_WEB_VIEW(view)) < 1.0) {
                             return FALSE;
                           }
                           w->drawn = true;
                           trace_step(w->label + " window: first draw after load");
                           w->impl->release_deferred();
                           return FALSE;
                         }),
                         w.get());

  GtkWidget* child = GTK_WIDGET(w->view);
  if (c.resizable && !c.decorations) child = add_resize_grips(GTK_WINDOW(win), child);
  gtk_container_add(GTK_CONTAINER(win), child);
  std::string uri = page_uri(c.page);
  if (windows.empty() || first_drawn) {
    webkit_web_view_load_uri(w->view, uri.c_str());
  } else {
    w->deferred_uri = uri;
  }
  if (windows.empty()) {
    g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->release_deferred();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  gtk_widget_show(GTK_WIDGET(w->view));
  if (c.visible) gtk_widget_show(win);
  trace_step(c.label + " window created");

  {
    std::lock_guard lock(labels_mutex);
    labels.insert(c.label);
  }
  windows.emplace(c.label, std::move(w));
}

void GtkShell::Impl::forget(Window* w) {
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(w->label);
  }
  auto it = windows.find(w->label);
  if (it != windows.end() && it->second.get() == w) {
    // The window record must outlive this signal emission.
    Window* dead = it->second.release();
    windows.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<Window*>(p);
          return G_SOURCE_REMOVE;
        },
        dead);
  }
}

void GtkShell::Impl::request_close(Window* w) {
  if (w->on_close && w->on_close()) return;
  gtk_widget_destroy(w->window);
}

void GtkShell::Impl::window_op(Window* w, const std::string& op) {
  GtkWindow* win = GTK_WINDOW(w->window);
  if (op == "close") {
    request_close(w);
  } else if (op == "hide") {
    gtk_widget_hide(w->window);
  } else if (op == "show") {
    gtk_widget_show(w->window);
  } else if (op == "minimize") {
    gtk_window_iconify(win);
  } else if (op == "toggleMaximize") {
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
  } else if (op == "setFocus") {
    gtk_window_present(win);
  } else if (op == "startDragging") {
    gtk_window_begin_move_drag(win, static_cast<gint>(w->button), w->root_x, w->root_y, w->press_time);
  }
}

// ---------------------------------------------------------------------------
// The bridge

BridgeHost GtkShell::Impl::bridge_host() {
  BridgeHost host;
  host.send = [this](const std::string& label, std::string message) { send(label, std::move(message)); };
  // Messages arrive on the UI thread, so the window is looked up again there.
  host.window_op = [this](const std::string& label, const std::string& op) {
    if (Window* w = find(label)) window_op(w, op);  // may destroy the window
  };
  host.emit = [this](std::string_view event, std::string payload) { self->emit(event, std::move(payload)); };
  host.command_handler = [this] {
    std::lock_guard lock(handler_mutex);
    return handler;
  };
  return host;
}

void GtkShell::Impl::on_message(Window* w, const std::string& text) {
  BridgeOutcome outcome = handle_bridge_message(bridge_host(), options.allowed_window_ops, w->label,
                                                uri_text(webkit_web_view_get_uri(w->view)), text);
  if (outcome == BridgeOutcome::Foreign && !warned_foreign) {
    log_line("refused a bridge message from a page that is not Kavelo's");
    warned_foreign = true;
  }
}

// ---------------------------------------------------------------------------
// GtkShell

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellOptions options) {
  g_set_prgname("kavelo");
  // X11 (XWayland on Wayland desktops): the capture bar's placement, the
  // global shortcut and the capture of other programs' windows need it.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  trace_step("GTK init");
  if (!options.icon_png.empty()) {
    GInputStream* in = g_memory_input_stream_new_from_data(options.icon_png.data(),
                                                           static_cast<gssize>(options.icon_png.size()), nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    g_object_unref(in);
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

GtkShell::GtkShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = std::move(options);
  impl_->ui_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() = default;

bool GtkShell::on_ui_thread() const { return std::this_thread::get_id() == impl_->ui_thread; }

void GtkShell::post_to_ui(std::function<void()> task) {
  std::lock_guard lock(impl_->queue_mutex);
  impl_->queue.push_back(std::move(task));
  if (impl_->drain_scheduled) return;
  impl_->drain_scheduled = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        std::deque<std::function<void()>> tasks;
        {
          std::lock_guard lock(impl->queue_mutex);
          tasks.swap(impl->queue);
          impl->drain_scheduled = false;
        }
        for (auto& t : tasks) t();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

void GtkShell::on_ui(std::function<void()> op) {
  if (on_ui_thread()) {
    op();
  } else {
    post_to_ui(std::move(op));
  }
}

bool GtkShell::has_window(std::string_view label) {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.find(label) != impl_->labels.end();
}

Status GtkShell::create_window(const platform::WindowConfig& config) {
  if (has_window(config.label)) return make_error("a window " + config.label + " exists already");
  on_ui([this, config] { impl_->create(config); });
  return {};
}

#define KAVELO_WINDOW_OP(name, body)                                       \
  Status GtkShell::name(std::string_view label) {                          \
    if (!has_window(label)) return make_error("no window " + std::string(label)); \
    on_ui([this, l = std::string(label)] {                                 \
      if (Window* w = impl_->find(l)) {                                    \
        GtkWidget* win = w->window;                                        \
        body;                                                              \
      }                                                                    \
    });                                                                    \
    return {};                                                             \
  }

KAVELO_WINDOW_OP(show, gtk_widget_show(win))
KAVELO_WINDOW_OP(hide, gtk_widget_hide(win))
KAVELO_WINDOW_OP(unminimize, gtk_window_deiconify(GTK_WINDOW(win)))
KAVELO_WINDOW_OP(focus, gtk_window_present(GTK_WINDOW(win)))
#undef KAVELO_WINDOW_OP

Status GtkShell::set_close_handler(std::string_view label, std::function<bool()> on_close) {
  if (!has_window(label)) return make_error("no window " + std::string(label));
  on_ui([this, l = std::string(label), on_close = std::move(on_close)]() mutable {
    if (Window* w = impl_->find(l)) w->on_close = std::move(on_close);
  });
  return {};
}

std::optional<platform::Monitor> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  auto describe = [](GdkMonitor* m) {
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    int s = gdk_monitor_get_scale_factor(m);
    if (s < 1) s = 1;
    platform::Monitor out;
    out.bounds = {g.x * s, g.y * s, (g.x + g.width) * s, (g.y + g.height) * s};
    out.work_area = {wa.x * s, wa.y * s, (wa.x + wa.width) * s, (wa.y + wa.height) * s};
    out.scale = static_cast<float>(s);
    out.primary = gdk_monitor_is_primary(m);
    return out;
  };
  // On X11 the primary monitor need not hold the screen's origin.
  int n = gdk_display_get_n_monitors(display);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary && n > 0) primary = gdk_display_get_monitor(display, 0);
  if (!primary) return std::nullopt;
  return describe(primary);
}

void GtkShell::set_command_handler(platform::CommandHandler handler) {
  std::lock_guard lock(impl_->handler_mutex);
  impl_->handler = std::move(handler);
}

int GtkShell::run(std::function<void()> on_ready) {
  for (const auto& c : impl_->options.windows) impl_->create(c);
  if (on_ready) post_to_ui(std::move(on_ready));
  gtk_main();
  return impl_->exit_code;
}

void GtkShell::quit(int exit_code) {
  on_ui([this, exit_code] {
    impl_->exit_code = exit_code;
    gtk_main_quit();
  });
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  std::string message = event_message(event, payload_json);
  if (message.empty()) return;  // an event that cannot be sent is dropped
  // Tests watch the events' names (never their payloads) on standard error.
  static const bool trace = [] {
    const char* hooks = std::getenv("KAVELO_TEST_HOOKS");
    return hooks && std::string_view(hooks) == "1";
  }();
  if (trace) log_line("event " + std::string(event));
  on_ui([this, message] {
    for (auto& [label, w] : impl_->windows) impl_->evaluate(w.get(), message);
  });
}

}  // namespace kavelo::linux_backend
