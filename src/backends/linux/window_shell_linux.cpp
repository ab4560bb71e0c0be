/*
 * Hosts each window as a GTK toplevel holding one WebKit view, all on one web context whose
 * "kavelo" and "asset" schemes are answered by serve. create_impl builds the window and view and
 * sends string page messages to page_message with a reply that resolves the page's promise.
 * connect_view hooks navigation policy, crash reloads, drag tracking, closing and load/draw
 * events. Pages of later windows are held back until a view first draws after a full load, or
 * until ten seconds after the first window is made. post_impl takes tasks from any thread and runs
 * them on the GTK loop in one idle callback.
 */
#include "backends/linux/window_shell_linux.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "base/log.h"
#include "backends/linux/dev_service_trust_linux.h"
#include "backends/linux/resize_grips_linux.h"

namespace kavelo::linux_backend {

struct GtkShell::Window : HostedWindow {
  GtkShell* shell = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last button press on the page, for moves started from drag regions.
  guint button = 1;
  gint root_x = 0;
  gint root_y = 0;
  // Until a press is seen, StartDragging uses button 1 at 0,0 with the current time.
  guint32 press_time = GDK_CURRENT_TIME;
  bool first = false;        // the first window: its page loads at once
  bool drawn = false;        // the page has drawn once
  std::string deferred_uri;  // a page that waits for the first page to draw
};

namespace {

// Valid only for HostedWindows made by this shell's create_impl, which are GtkShell::Window
// objects.
GtkShell::Window& native(HostedWindow& w) { return static_cast<GtkShell::Window&>(w); }

// A null URI becomes an empty view, so callers never build a string_view from null.
std::string_view uri_text(const char* uri) { return uri ? std::string_view(uri) : std::string_view(); }

// Rounds to the nearest pixel, with halves going away from zero: 100.5 gives 101, and -0.5 gives
// -1.
gint pixels(double logical) { return static_cast<gint>(std::lround(logical)); }

void finish_request(WebKitURISchemeRequest* request, const AssetResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  // WebKit gets the bare type ("text/html; charset=utf-8" gives "text/html"), while the
  // Content-Type header below keeps the full string with its parameters.
  std::string mime = r.mime.substr(0, r.mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
  if (!r.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", r.csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only the local references are dropped here, once the request has been finished with the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The answer to one page message: its text, resolving the page's promise.
class ScriptReply final : public PageReply {
 public:
  // Holds its own references to the reply and the context, so the answer can come after the signal
  // handler has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override { release(); }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Only the first call answers. After release, reply_ is null and later calls do nothing. A reply
  // that is never answered is just released by the destructor.
  void answer(const std::string& message) override {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_string(context_, message.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release();
  }

 private:
  // Safe to call twice: both pointers are nulled after unref, so the destructor does nothing after
  // answer.
  void release() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    if (context_) g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Minimum-size hints are set only when either minimum is given; the missing one becomes 0. A
// window that is not resizable also gets a size request fixed at the configured size. An explicit
// position needs both x and y; otherwise centring applies if it is asked for.
void apply_config(GtkWindow* win, const platform::WindowConfig& c) {
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, pixels(c.width), pixels(c.height));
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = pixels(c.min_width.value_or(0));
    hints.min_height = pixels(c.min_height.value_or(0));
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!c.resizable) gtk_widget_set_size_request(GTK_WIDGET(win), pixels(c.width), pixels(c.height));
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, c.skip_taskbar);
  gtk_window_set_focus_on_map(win, c.focused);
  if (c.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win));
    // Without an RGBA visual the default visual is kept, but the window is still made
    // app-paintable.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(win), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
  }
  if (c.x && c.y) {
    gtk_window_move(win, pixels(*c.x), pixels(*c.y));
  } else if (c.centered) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Schemes and web context

void GtkShell::ensure_context() {
  // Built once, by the first create_impl, and shared by every window after that.
  if (context_) return;
  const auto& dir = host_options().webview_data_dir;
  std::string data = (dir / "data").string();
  std::string cache = (dir / "cache").string();
  // An empty data dir gives an ephemeral manager, so nothing is written to disk. Otherwise the dir
  // is made 0700, and chmod is run again in case it already existed with other permissions.
  if (!dir.empty()) {
    g_mkdir_with_parents(dir.c_str(), 0700);
    g_chmod(dir.c_str(), 0700);
  }
  WebKitWebsiteDataManager* manager =
      dir.empty() ? webkit_website_data_manager_new_ephemeral()
                  : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                    cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // One callback serves both schemes synchronously through serve, with this shell as its data, so
  // the shell must outlive the context.
  for (const char* scheme : {"kavelo", "asset"}) {
    webkit_web_context_register_uri_scheme(
        context_, scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* shell = static_cast<GtkShell*>(data);
          finish_request(request, shell->serve(uri_text(webkit_uri_scheme_request_get_uri(request))));
        },
        this, nullptr);
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Marked secure and CORS-enabled so pages on these schemes count as secure origins and can fetch
  // from each other's scheme.
  for (const char* scheme : {"kavelo", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  // Runs only when both the URL and the CA file are set. A failure is logged and start-up goes on
  // without that trust.
  if (!dev_service_url_.empty() && !dev_service_ca_file_.empty()) {
    if (Status s = trust_dev_service(context_, dev_service_url_, dev_service_ca_file_); !s) {
      log_line("the pages cannot show the development service's images and videos: " + s.error_text());
    }
  }
}

// ---------------------------------------------------------------------------
// Windows

std::unique_ptr<HostedWindow> GtkShell::create_impl(const platform::WindowConfig& c) {
  ensure_context();
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = c.label;
  // True when windows() is still empty as this window is being built.
  w->first = windows().empty();

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = win;
  w->handle = win;
  apply_config(GTK_WINDOW(win), c);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge is injected into the top frame at document start, before any of the page's own
  // scripts run.
  WebKitUserScript* script = webkit_user_script_new(bridge_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Each message is answered through the promise the page's postMessage
  // returned, never by running a script in the page.
  g_signal_connect(content, "script-message-with-reply-received::kavelo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     // Returning TRUE without a reply means nothing is passed on; the page's
                     // promise gets no value from this handler.
                     if (!jsc_value_is_string(value)) return TRUE;  // not ours: the page gets undefined
                     char* text = jsc_value_to_string(value);
                     std::string message(text ? text : "");
                     g_free(text);
                     // The URI is the view's current one at the moment the message arrives, so
                     // page_message can tell which page sent it.
                     w->shell->page_message(w->label, uri_text(webkit_web_view_get_uri(w->view)), message,
                                            std::make_unique<ScriptReply>(reply, jsc_value_get_context(value)));
                     return TRUE;
                   }),
                   w.get());
  // The name must match the "::kavelo" detail of the signal connected above; a null world name
  // means the page's default world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kavelo", nullptr);

  // All pages share one web process: a view related to an existing one runs
  // in that one's process.
  WebKitWebView* related = w->first ? nullptr : native(*windows().begin()->second).view;
  w->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", content, nullptr)
                                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                   "user-content-manager", content, nullptr));
  // The view keeps the content manager, so the local reference can be dropped.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Dev tools are off, and scripts cannot open windows on their own.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // Transparent windows keep all zeros. A configured colour is scaled from 0–255 (255, 128, 0, 255
  // gives 1, 0.502, 0, 1). Otherwise the background is opaque white.
  GdkRGBA bg{0, 0, 0, 0};
  if (!c.transparent && c.background) {
    bg = {c.background->r / 255.0, c.background->g / 255.0, c.background->b / 255.0, c.background->a / 255.0};
  } else if (!c.transparent) {
    bg = {1, 1, 1, 1};
  }
  webkit_web_view_set_background_color(w->view, &bg);
  connect_view(*w);

  GtkWidget* child = GTK_WIDGET(w->view);
  // Resizable windows without decorations get grips wrapped around the view, as there is no frame
  // to drag.
  if (c.resizable && !c.decorations) child = add_resize_grips(GTK_WINDOW(win), child);
  gtk_container_add(GTK_CONTAINER(win), child);
  // Only the first window starts this timer, so deferred pages still load if the first page never
  // draws.
  if (w->first) {
    g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
          static_cast<GtkShell*>(data)->release_deferred();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // Only the view is shown here; the toplevel waits for WindowOp::Show.
  gtk_widget_show(GTK_WIDGET(w->view));
  return w;
}

void GtkShell::connect_view(Window& window) {
  // Every handler below gets this raw pointer as its data, so the Window must outlive its widgets'
  // signals; the destroy handler hands it to forget.
  Window* w = &window;
  // Only the program's own pages are shown; anything else is refused.
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Response decisions return FALSE, so WebKit's default handling applies.
                     // Navigations to own pages are allowed too. Every other decision, including
                     // new-window requests, is ignored.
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
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     // Terminations asked for through the API are not reloaded. Crashes are
                     // reloaded only when may_reload allows it.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     if (w->shell->may_reload(*w)) webkit_web_view_reload(view);
                   }),
                   w);
  // Each press is recorded for StartDragging. Returning FALSE lets the page still receive the
  // click.
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->button = e->button;
                     w->root_x = static_cast<gint>(e->x_root);
                     w->root_y = static_cast<gint>(e->y_root);
                     w->press_time = e->time;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     // Returning TRUE stops the close, so keeps_open windows stay up when the user
                     // closes them.
                     return keeps_open(*static_cast<Window*>(data)) ? TRUE : FALSE;
                   }),
                   w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->shell->forget(*w);
                   }),
                   w);

  // The page's load and the view's first draw after it (traced at start-up).
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     // page_changed runs on commit, before the new page's scripts start, and
                     // before the trace line.
                     if (e == WEBKIT_LOAD_COMMITTED) {
                       w->shell->page_changed(*w);
                       trace_step(w->label + " window: page committed");
                     }
                     if (e == WEBKIT_LOAD_FINISHED) trace_step(w->label + " window: page loaded");
                   }),
                   w);
  // Connected after the default handler, so it runs once the view has painted. Only the first draw
  // at full estimated progress counts. It marks the window drawn and releases deferred pages.
  g_signal_connect_after(w->view, "draw", G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) -> gboolean {
                           auto* w = static_cast<Window*>(data);
                           if (w->drawn || webkit_web_view_get_estimated_load_progress(WEBKIT_WEB_VIEW(view)) < 1.0) {
                             return FALSE;
                           }
                           w->drawn = true;
                           trace_step(w->label + " window: first draw after load");
                           w->shell->release_deferred();
                           return FALSE;
                         }),
                         w);
}

void GtkShell::load_impl(HostedWindow& window, const std::string& uri) {
  Window& w = native(window);
  // The first window, or any window after the release, loads at once. Others store the URI, and a
  // later load before the release replaces the stored one.
  if (w.first || first_drawn_) {
    webkit_web_view_load_uri(w.view, uri.c_str());
  } else {
    w.deferred_uri = uri;
  }
}

void GtkShell::release_deferred() {
  // Runs once; later calls from the timer or from other windows' first draws return here.
  if (first_drawn_) return;
  first_drawn_ = true;
  for (const auto& [label, hosted] : windows()) {
    Window& w = native(*hosted);
    if (w.deferred_uri.empty()) continue;
    webkit_web_view_load_uri(w.view, w.deferred_uri.c_str());
    // Cleared after loading, so each deferred page loads only once.
    w.deferred_uri.clear();
  }
}

void GtkShell::evaluate_impl(HostedWindow& window, const std::string& script) {
  // Runs without a callback, so the script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(native(window).view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::window_op_impl(HostedWindow& window, WindowOp op) {
  Window& w = native(window);
  GtkWindow* win = GTK_WINDOW(w.window);
  switch (op) {
    case WindowOp::Show: gtk_widget_show(w.window); break;
    case WindowOp::Hide: gtk_widget_hide(w.window); break;
    case WindowOp::Unminimize: gtk_window_deiconify(win); break;
    case WindowOp::Focus: gtk_window_present(win); break;
    case WindowOp::Minimize: gtk_window_iconify(win); break;
    case WindowOp::ToggleMaximize:
      if (gtk_window_is_maximized(win)) {
        gtk_window_unmaximize(win);
      } else {
        gtk_window_maximize(win);
      }
      break;
    case WindowOp::StartDragging:
      // Starts the move from the last press recorded on the page.
      gtk_window_begin_move_drag(win, static_cast<gint>(w.button), w.root_x, w.root_y, w.press_time);
      break;
    case WindowOp::Close:
      // Uses the same rule as the delete-event handler, so a kept window ignores Close too.
      if (!keeps_open(w)) gtk_widget_destroy(w.window);
      break;
  }
}

// ---------------------------------------------------------------------------
// The loop

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellOptions options) {
  g_set_prgname("kavelo");
  // X11 (XWayland on Wayland desktops): the capture bar's placement, the
  // global shortcut and the capture of other programs' windows need it.
  gdk_set_allowed_backends("x11");
  // gtk_init_check returns false when no X11 display can be opened, since X11 is the only backend
  // allowed.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  trace_step("GTK init");
  if (!options.icon_png.empty()) {
    GInputStream* in = g_memory_input_stream_new_from_data(options.icon_png.data(),
                                                           static_cast<gssize>(options.icon_png.size()), nullptr);
    // An icon that cannot be decoded is skipped, and windows keep GTK's default icon.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    g_object_unref(in);
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

GtkShell::GtkShell(ShellOptions options)
    : WindowHost(std::move(static_cast<WindowHostOptions&>(options))),
      dev_service_url_(std::move(options.dev_service_url)),
      dev_service_ca_file_(std::move(options.dev_service_ca_file)),
      bridge_script_(bridge_script(PageTransport::WebKitMessageHandler)) {}

GtkShell::~GtkShell() = default;

// May be called from any thread, and at most one idle drain is pending at a time. The queue is
// swapped out under the lock and the tasks run outside it. A task that posts more work therefore
// fills a fresh queue and schedules a new drain.
void GtkShell::post_impl(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(task));
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkShell*>(data);
        std::deque<std::function<void()>> tasks;
        {
          std::lock_guard lock(shell->queue_mutex_);
          tasks.swap(shell->queue_);
          shell->drain_scheduled_ = false;
        }
        for (auto& t : tasks) t();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::loop_impl() { gtk_main(); }

void GtkShell::quit_loop_impl(int) { gtk_main_quit(); }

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
    // Bounds are in device pixels: logical geometry times the scale. A monitor at 1920,0 sized
    // 1280x720 at scale 2 gives 3840, 0, 6400, 1440. A scale below 1 counts as 1.
    out.bounds = {g.x * s, g.y * s, (g.x + g.width) * s, (g.y + g.height) * s};
    out.work_area = {wa.x * s, wa.y * s, (wa.x + wa.width) * s, (wa.y + wa.height) * s};
    out.scale = static_cast<float>(s);
    out.primary = gdk_monitor_is_primary(m);
    return out;
  };
  // On X11 the primary monitor need not hold the screen's origin.
  int n = gdk_display_get_n_monitors(display);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // With no primary monitor set, monitor 0 is used, if there is one.
  if (!primary && n > 0) primary = gdk_display_get_monitor(display, 0);
  if (!primary) return std::nullopt;
  return describe(primary);
}

}  // namespace kavelo::linux_backend
