/*
 * Hosts each program window as a native frame with a WebView2 controller inside it, all on the
 * thread that created the shell. start_impl starts one environment. When it arrives, every window
 * that exists then gets a controller, and later windows get one when their page is loaded.
 * configure_view routes the page and asset schemes to serve, string messages to page_message,
 * renderer failures to a reload and new documents to page_changed, and then navigates. Callbacks
 * find their window again by label, so a window closed in the meantime is skipped.
 */
#include "backends/windows/window_shell_win.h"

#include <objbase.h>
#include <shellscalingapi.h>
#include <shlwapi.h>

#include <WebView2.h>

#include "base/log.h"
#include "backends/windows/com_callback_win.h"
#include "backends/windows/shell_frame_win.h"
#include "backends/windows/ui_queue_win.h"
#include "backends/windows/webview2_environment_win.h"
#include "backends/windows/webview_policy_win.h"

namespace kavelo::win_backend {

struct WebViewShell::Window : HostedWindow {
  std::unique_ptr<ShellFrame> frame;
  // Stays empty until the controller callback arrives; most operations test it before use.
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  std::wstring page;  // the page to load once the web view is there
};

namespace {

// The downcast relies on every hosted window of this shell coming from create_impl.
WebViewShell::Window& native(HostedWindow& w) { return static_cast<WebViewShell::Window&>(w); }

// Any status not listed, such as 500 or 302, gets the 500 phrase, while the number itself still
// goes out unchanged.
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    default: return L"Internal Server Error";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The environment and the web views

Status WebViewShell::start_impl() {
  // This callback may run before start_webview2_environment returns or later from the message
  // loop. Either way it records the environment and attaches a view to each window that exists at
  // that point.
  HRESULT hr = start_webview2_environment(loader_, host_options().webview_data_dir,
                                          [this](HRESULT hr, ICoreWebView2Environment* env) {
                                            if (FAILED(hr) || !env) return cannot_start(hr);
                                            environment_.assign(env);
                                            for (const auto& [label, w] : windows()) attach_view(native(*w));
                                          });
  // A failed start and a failed callback both go through cannot_start. environment_failed_ is
  // checked afterwards, so a failure reported synchronously also fails start_impl, while a later
  // one only quits the loop.
  if (FAILED(hr)) cannot_start(hr);
  if (environment_failed_) return make_error("no web view");
  return {};
}

void WebViewShell::cannot_start(HRESULT hr) {
  environment_failed_ = true;
  // The message box blocks until the user closes it; only then is the loop asked to quit with exit
  // code 1.
  tell_user_kavelo_cannot_start("Kavelo could not start its web view: " + hresult_text(hr));
  quit(1);
}

void WebViewShell::attach_view(Window& w) {
  // Returns early before the environment exists or once the window has a controller, so both
  // load_impl and the environment callback may call this.
  if (!environment_ || w.controller) return;
  // The label is captured rather than the Window pointer. The window may be destroyed before the
  // controller arrives, and find(label) then returns null.
  const std::string label = w.label;
  auto on_controller = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, label](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        HostedWindow* w = find(label);
        if (!w) {
          // A controller for a window that is already gone is closed at once rather than left
          // unowned.
          if (controller) controller->Close();
          return S_OK;
        }
        if (FAILED(hr) || !controller) {
          log_line("the " + label + " window has no web view: " + hresult_text(hr));
          return S_OK;
        }
        configure_view(native(*w), controller);
        return S_OK;
      });
  HRESULT hr = environment_->CreateCoreWebView2Controller(w.frame->hwnd(), on_controller.get());
  if (FAILED(hr)) log_line("the " + label + " window has no web view: " + hresult_text(hr));
}

void WebViewShell::configure_view(Window& w, ICoreWebView2Controller* controller) {
  // The controller is kept even if no view comes out of it, so attach_view will not try again for
  // this window.
  w.controller.assign(controller);
  if (FAILED(controller->get_CoreWebView2(w.view.put())) || !w.view) {
    log_line("the " + w.label + " window has no web view");
    return;
  }
  // The view is sized to the frame's content area now; on_content_resized keeps it in step
  // afterwards.
  controller->put_Bounds(w.frame->content_rect());
  apply_view_policy(controller, w.view.get(), w.frame->config());
  // This script runs before any page script in every document, so the bridge exists when the page
  // starts.
  w.view->AddScriptToExecuteOnDocumentCreated(bridge_script_.c_str(), nullptr);

  const std::string label = w.label;
  EventRegistrationToken token{};

  // The page and asset schemes.
  for (const wchar_t* filter : {L"kavelo://*", L"asset://*"}) {
    // Without these filters, WebResourceRequested would not fire for the program's schemes.
    w.view->AddWebResourceRequestedFilter(filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  auto on_resource = callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        Com<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        AssetResponse r = serve(take_co_task_text(uri));
        Com<IStream> body;
        *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body.data()), static_cast<UINT>(r.body.size()));
        std::wstring headers = wide_from_utf8(response_header_lines(r));
        Com<ICoreWebView2WebResourceResponse> response;
        if (environment_ && SUCCEEDED(environment_->CreateWebResourceResponse(
                                body.get(), r.status, reason_phrase(r.status), headers.c_str(), response.put()))) {
          args->put_Response(response.get());
        }
        return S_OK;
      });
  w.view->add_WebResourceRequested(on_resource.get(), &token);

  // The bridge: string messages from the pages.
  auto on_message = callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        const std::string sender = take_co_task_text(source);
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // not a string: not ours
        // The sender's address is passed along with the window's label and the text.
        page_message(label, sender, take_co_task_text(text));
        return S_OK;
      });
  w.view->add_WebMessageReceived(on_message.get(), &token);

  // A page whose process died would leave the window blank for good.
  auto on_failed = callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                            ICoreWebView2ProcessFailedEventArgs*>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [this, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        HostedWindow* hosted = find(label);
        if (!hosted || !native(*hosted).view) return S_OK;
        // Only a renderer that exited or stopped responding is reloaded; any other kind of failure
        // is only logged.
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
            kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          log_line("the web view of the " + label + " window failed");
          return S_OK;
        }
        // page_changed runs before Reload, so replies meant for the dead document are not
        // delivered to the new one.
        if (may_reload(*hosted)) {
          page_changed(*hosted);
          native(*hosted).view->Reload();
        }
        return S_OK;
      });
  w.view->add_ProcessFailed(on_failed.get(), &token);

  // A new document, however it came (our load or reload, or the page's own):
  // it numbers its calls afresh, so replies to the one before must not reach it.
  auto on_content = callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                             ICoreWebView2ContentLoadingEventArgs*>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [this, label](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        if (HostedWindow* hosted = find(label)) page_changed(*hosted);
        return S_OK;
      });
  w.view->add_ContentLoading(on_content.get(), &token);

  // Every handler is in place before the first navigation, so all requests and messages of the
  // first document are seen.
  controller->put_IsVisible(TRUE);
  w.view->Navigate(w.page.c_str());
}

// ---------------------------------------------------------------------------
// Windows

std::unique_ptr<HostedWindow> WebViewShell::create_impl(const platform::WindowConfig& c) {
  auto w = std::make_unique<Window>();
  // A raw pointer is captured for the frame's events because the unique_ptr itself is handed to
  // the host.
  Window* raw = w.get();
  ShellFrame::Events events;
  events.on_close = [raw] { return keeps_open(*raw); };
  events.on_content_resized = [raw](const RECT& content) {
    if (raw->controller) raw->controller->put_Bounds(content);
  };
  events.on_destroyed = [this, raw] {
    // The controller is closed before forget removes the window from the host.
    if (raw->controller) raw->controller->Close();
    forget(*raw);
  };
  auto frame = ShellFrame::create(c, std::move(events));
  if (!frame) {
    log_line("cannot create the " + c.label + " window: " + frame.error_text());
    return nullptr;
  }
  w->frame = std::move(*frame);
  // The frame's HWND becomes the window's handle, which window_handle later returns.
  w->handle = w->frame->hwnd();
  return w;
}

void WebViewShell::load_impl(HostedWindow& window, const std::string& uri) {
  Window& w = native(window);
  // The page is stored first because configure_view navigates to w.page.
  w.page = wide_from_utf8(uri);
  attach_view(w);  // navigates once the web view is there
}

void WebViewShell::evaluate_impl(HostedWindow& window, const std::string& script) {
  Window& w = native(window);
  if (!w.view) return;  // the page is not there yet
  w.view->ExecuteScript(wide_from_utf8(script).c_str(), nullptr);
}

void WebViewShell::focus_window(Window& w) {
  w.frame->focus();
  // The frame takes focus first, and keyboard focus then moves into the web view when one exists.
  if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewShell::window_op_impl(HostedWindow& window, WindowOp op) {
  Window& w = native(window);
  ShellFrame& f = *w.frame;
  switch (op) {
    case WindowOp::Show: f.show(); break;
    case WindowOp::Hide: f.hide(); break;
    case WindowOp::Unminimize: f.unminimize(); break;
    case WindowOp::Focus: focus_window(w); break;
    case WindowOp::Minimize: f.minimize(); break;
    case WindowOp::ToggleMaximize: f.toggle_maximize(); break;
    case WindowOp::StartDragging: f.start_drag(); break;
    case WindowOp::Close: f.request_close(); break;
  }
}

// After the web view's event handler has returned: moving the window runs a
// modal loop, which the web view does not allow inside its handlers.
void WebViewShell::page_op_impl(std::function<void()> op) { queue_->post(std::move(op)); }

HWND WebViewShell::window_handle(std::string_view label) { return static_cast<HWND>(native_handle(label)); }

// ---------------------------------------------------------------------------
// The loop

WebViewShell::WebViewShell(WebViewShellOptions options, WebView2Loader loader)
    : WindowHost(std::move(options)),
      loader_(loader),
      bridge_script_(wide_from_utf8(bridge_script(PageTransport::ChromeWebView))) {}

Result<std::unique_ptr<WebViewShell>> WebViewShell::create(WebViewShellOptions options, WebView2Loader loader) {
  std::unique_ptr<WebViewShell> shell(new WebViewShell(std::move(options), loader));
  // The web view needs a single-threaded apartment on its thread.
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means the thread already uses COM in another apartment mode. The shell goes
  // on but must not uninitialise, so com_initialised_ is set only on success.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return make_error("cannot start COM: " + hresult_text(hr));
  shell->com_initialised_ = SUCCEEDED(hr);
  // The queue is created on the thread that made the shell, so its tasks run on this thread.
  auto queue = UiQueue::create();
  if (!queue) return queue.error();
  shell->queue_ = std::move(*queue);
  return shell;
}

WebViewShell::~WebViewShell() {
  // Controllers are closed before the windows are dropped, then the environment and the queue go.
  // COM is uninitialised last, after the shell's own COM objects are released.
  for (const auto& [label, w] : windows()) {
    if (auto& controller = native(*w).controller) controller->Close();
  }
  drop_windows();
  environment_.reset();
  queue_.reset();
  if (com_initialised_) ::CoUninitialize();
}

void WebViewShell::post_impl(std::function<void()> task) { queue_->post(std::move(task)); }

void WebViewShell::loop_impl() {
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The exit code travels in WM_QUIT, and loop_impl ends when that message is retrieved.
void WebViewShell::quit_loop_impl(int exit_code) { ::PostQuitMessage(exit_code); }

std::optional<platform::Monitor> WebViewShell::primary_monitor() {
  // The point (0, 0) is the primary monitor's top-left corner, so this finds the primary monitor.
  HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  platform::Monitor m;
  m.bounds = Rect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  m.work_area = Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT dpi_x = 0, dpi_y = 0;
  if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == S_OK && dpi_x > 0) {
    // The scale is the effective DPI over 96, so 144 gives 1.5; if the call fails, the scale keeps
    // its default.
    m.scale = static_cast<float>(dpi_x) / 96.0f;
  }
  return m;
}

}  // namespace kavelo::win_backend
