#include "backends/windows/window_shell_win.h"

#include <objbase.h>
#include <shellscalingapi.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cwchar>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "base/log.h"
#include "base/win_text.h"
#include "backends/windows/shell_frame_win.h"
#include "backends/windows/ui_queue_win.h"

namespace kavelo::win_backend {

namespace {

// Defines the page's transport before any page script runs. The native side
// still checks, per message, that the sending page is one of ours.
constexpr const wchar_t* BRIDGE_SCRIPT = LR"JS(
(function () {
  var webview = window.chrome && window.chrome.webview;
  if (!webview || window.__KAVELO_IPC__) return;
  Object.defineProperty(window, '__KAVELO_IPC__', {
    value: Object.freeze({ postMessage: function (text) { webview.postMessage(String(text)); } }),
    writable: false,
    configurable: false
  });
})();
)JS";

// An owning COM pointer.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Takes another reference of `p`.
  void assign(T* p) {
    if (p) p->AddRef();
    reset();
    p_ = p;
  }
  template <class U>
  bool query(const IID& iid, Com<U>& out) const {
    return p_ && SUCCEEDED(p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())));
  }

 private:
  T* p_ = nullptr;
};

// A reference-counted COM object of one interface, for the callbacks the
// web view calls.
template <class I, class... Args>
class Callback final : public I {
 public:
  Callback(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  IID iid_;
  std::function<HRESULT(Args...)> fn_;
};

template <class I, class... Args, class F>
Com<I> callback(const IID& iid, F fn) {
  Com<I> c;
  *c.put() = new Callback<I, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn)));
  return c;
}

// A copy of `text` the web view frees with CoTaskMemFree, as its string
// getters hand over.
HRESULT copy(const std::wstring& text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// One custom scheme: secure, with an authority ("kavelo://app"), and open to
// requests from the program's own pages.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
      : name_(std::move(name)), origins_(std::move(origins)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICoreWebView2CustomSchemeRegistration) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override { return copy(name_, value); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR) * origins_.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) copy(origins_[i], &list[i]);
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  std::wstring name_;
  std::vector<std::wstring> origins_;
};

// The environment's options: only the two schemes.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() {
    schemes_.push_back(new SchemeRegistration(L"kavelo", {}));
    schemes_.push_back(new SchemeRegistration(L"asset", {L"kavelo://app"}));
  }
  ~EnvironmentOptions() {
    for (auto* s : schemes_) s->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICoreWebView2EnvironmentOptions) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (riid == IID_ICoreWebView2EnvironmentOptions4) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(KAVELO_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * schemes_.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      schemes_[i]->AddRef();
      list[i] = schemes_[i];
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32,
                                                         ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  static HRESULT empty(LPWSTR* value) { return copy(L"", value); }
  std::atomic<ULONG> refs_{1};
  std::vector<SchemeRegistration*> schemes_;
};

std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string out = utf8_from_wide(text);
  ::CoTaskMemFree(text);
  return out;
}

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    default: return L"Internal Server Error";
  }
}

std::string hresult_text(HRESULT hr) { return windows_error_text(static_cast<unsigned long>(hr)); }

}  // namespace

struct ShellWindow {
  std::string label;
  std::unique_ptr<ShellFrame> frame;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  std::function<bool()> on_close;
  // Page process ends, for reloading at most three times a minute.
  std::deque<std::chrono::steady_clock::time_point> reloads;
};

struct WebViewShell::Impl {
  WebViewShell* self = nullptr;
  WebViewShellOptions options;
  WebView2Loader loader;
  std::unique_ptr<UiQueue> queue;
  Com<ICoreWebView2Environment> environment;
  bool environment_failed = false;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;  // UI thread only

  std::mutex labels_mutex;
  std::map<std::string, HWND, std::less<>> labels;  // mirrors `windows` for other threads

  std::mutex handler_mutex;
  platform::CommandHandler handler;

  int exit_code = 0;
  bool warned_foreign = false;
  bool com_initialised = false;

  ShellWindow* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void evaluate(ShellWindow* w, const std::string& message) {
    if (!w->view) return;  // the page is not there yet
    std::wstring script = wide_from_utf8(receive_script(message));
    w->view->ExecuteScript(script.c_str(), nullptr);
  }

  void send(const std::string& label, std::string message) {
    self->on_ui([this, label, message = std::move(message)] {
      if (ShellWindow* w = find(label)) evaluate(w, message);
    });
  }

  BridgeHost bridge_host() {
    BridgeHost host;
    host.send = [this](const std::string& label, std::string message) { send(label, std::move(message)); };
    // After the web view's event handler has returned: moving the window runs
    // a modal loop, which the web view does not allow inside its handlers.
    host.window_op = [this](const std::string& label, const std::string& op) {
      queue->post([this, label, op] {
        if (ShellWindow* w = find(label)) window_op(w, op);
      });
    };
    host.emit = [this](std::string_view event, std::string payload) { self->emit(event, std::move(payload)); };
    host.command_handler = [this] {
      std::lock_guard lock(handler_mutex);
      return handler;
    };
    return host;
  }

  void window_op(ShellWindow* w, const std::string& op) {
    ShellFrame& f = *w->frame;
    if (op == "close") {
      f.request_close();
    } else if (op == "hide") {
      f.hide();
    } else if (op == "show") {
      f.show();
    } else if (op == "minimize") {
      f.minimize();
    } else if (op == "toggleMaximize") {
      f.toggle_maximize();
    } else if (op == "setFocus") {
      focus_window(w);
    } else if (op == "startDragging") {
      f.start_drag();
    }
  }

  void focus_window(ShellWindow* w) {
    w->frame->focus();
    if (w->controller) w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void start_environment();
  void create(const platform::WindowConfig& c);
  void attach_view(ShellWindow* w);
  void configure_view(ShellWindow* w, ICoreWebView2Controller* controller);
  void forget(const std::string& label);
};

// ---------------------------------------------------------------------------
// The environment and the web views

void WebViewShell::Impl::start_environment() {
  std::wstring data_dir = options.webview_data_dir.wstring();
  if (!options.webview_data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.webview_data_dir, ec);
  }
  Com<ICoreWebView2EnvironmentOptions> env_options;
  *env_options.put() = new EnvironmentOptions();
  auto on_created = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT hr, ICoreWebView2Environment* env) -> HRESULT {
        if (FAILED(hr) || !env) {
          environment_failed = true;
          tell_user_kavelo_cannot_start("Kavelo could not start its web view: " + hresult_text(hr));
          self->quit(1);
          return S_OK;
        }
        environment.assign(env);
        for (auto& [label, w] : windows) attach_view(w.get());
        return S_OK;
      });
  HRESULT hr = loader.create_environment(nullptr, data_dir.empty() ? nullptr : data_dir.c_str(), env_options.get(),
                                         on_created.get());
  if (FAILED(hr)) {
    environment_failed = true;
    tell_user_kavelo_cannot_start("Kavelo could not start its web view: " + hresult_text(hr));
    self->quit(1);
  }
}

void WebViewShell::Impl::attach_view(ShellWindow* w) {
  if (!environment || w->controller) return;
  const std::string label = w->label;
  auto on_controller = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, label](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        ShellWindow* w = find(label);
        if (!w) {
          if (controller) controller->Close();
          return S_OK;
        }
        if (FAILED(hr) || !controller) {
          log_line("the " + label + " window has no web view: " + hresult_text(hr));
          return S_OK;
        }
        configure_view(w, controller);
        return S_OK;
      });
  HRESULT hr = environment->CreateCoreWebView2Controller(w->frame->hwnd(), on_controller.get());
  if (FAILED(hr)) log_line("the " + label + " window has no web view: " + hresult_text(hr));
}

void WebViewShell::Impl::configure_view(ShellWindow* w, ICoreWebView2Controller* controller) {
  w->controller.assign(controller);
  if (FAILED(controller->get_CoreWebView2(w->view.put())) || !w->view) {
    log_line("the " + w->label + " window has no web view");
    return;
  }
  const platform::WindowConfig& c = w->frame->config();
  RECT bounds = w->frame->content_rect();
  controller->put_Bounds(bounds);

  Com<ICoreWebView2Controller2> controller2;
  Com<ICoreWebView2Controller> own;
  own.assign(controller);
  if (own.query(IID_ICoreWebView2Controller2, controller2)) {
    COREWEBVIEW2_COLOR color{255, 255, 255, 255};
    if (c.transparent) {
      color = COREWEBVIEW2_COLOR{0, 0, 0, 0};
    } else if (c.background) {
      color = COREWEBVIEW2_COLOR{c.background->a, c.background->r, c.background->g, c.background->b};
    }
    controller2->put_DefaultBackgroundColor(color);
  }

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(w->view->get_Settings(settings.put())) && settings) {
    // As on Linux: no developer tools, and no status line under the page.
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }

  w->view->AddScriptToExecuteOnDocumentCreated(BRIDGE_SCRIPT, nullptr);
  for (const wchar_t* filter : {L"kavelo://*", L"asset://*"}) {
    w->view->AddWebResourceRequestedFilter(filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }

  const std::string label = w->label;
  EventRegistrationToken token{};

  // The page and asset schemes.
  auto on_resource = callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        Com<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        const std::string address = take_text(uri);
        const auto dir = options.captures_dir ? options.captures_dir() : std::filesystem::path();
        AssetResponse r = serve_shell_request(address, options.files, dir);
        Com<IStream> body;
        *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body.data()), static_cast<UINT>(r.body.size()));
        std::wstring headers = wide_from_utf8(response_header_lines(r));
        Com<ICoreWebView2WebResourceResponse> response;
        if (environment && SUCCEEDED(environment->CreateWebResourceResponse(body.get(), r.status, reason_phrase(r.status),
                                                                            headers.c_str(), response.put()))) {
          args->put_Response(response.get());
        }
        return S_OK;
      });
  w->view->add_WebResourceRequested(on_resource.get(), &token);

  // The bridge: string messages from the program's own pages.
  auto on_message = callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        const std::string sender = take_text(source);
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // not a string: not ours
        const std::string message = take_text(text);
        BridgeOutcome outcome = handle_bridge_message(bridge_host(), options.allowed_window_ops, label, sender, message);
        if (outcome == BridgeOutcome::Foreign && !warned_foreign) {
          log_line("refused a bridge message from a page that is not Kavelo's");
          warned_foreign = true;
        }
        return S_OK;
      });
  w->view->add_WebMessageReceived(on_message.get(), &token);

  // Only the program's own pages are shown; anything else is refused, and
  // no page opens windows.
  auto on_navigation = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        if (!is_own_page(take_text(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
  w->view->add_NavigationStarting(on_navigation.get(), &token);
  auto on_frame_navigation = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        args->put_Cancel(TRUE);
        return S_OK;
      });
  w->view->add_FrameNavigationStarting(on_frame_navigation.get(), &token);
  auto on_new_window = callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        args->put_Handled(TRUE);
        return S_OK;
      });
  w->view->add_NewWindowRequested(on_new_window.get(), &token);

  // A page whose process died would leave the window blank for good: load
  // it again, at most three times a minute.
  auto on_failed = callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                            ICoreWebView2ProcessFailedEventArgs*>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [this, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        ShellWindow* w = find(label);
        if (!w || !w->view) return S_OK;
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
            kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          log_line("the web view of the " + label + " window failed");
          return S_OK;
        }
        const auto now = std::chrono::steady_clock::now();
        while (!w->reloads.empty() && now - w->reloads.front() > std::chrono::minutes(1)) w->reloads.pop_front();
        if (w->reloads.size() >= 3) {
          log_line("the page of the " + label + " window keeps ending; not loading it again");
          return S_OK;
        }
        w->reloads.push_back(now);
        log_line("the page of the " + label + " window ended; loading it again");
        w->view->Reload();
        return S_OK;
      });
  w->view->add_ProcessFailed(on_failed.get(), &token);

  controller->put_IsVisible(TRUE);
  std::wstring uri = wide_from_utf8(page_uri(c.page));
  w->view->Navigate(uri.c_str());
}

// ---------------------------------------------------------------------------
// Windows

void WebViewShell::Impl::create(const platform::WindowConfig& c) {
  if (find(c.label)) return;
  auto w = std::make_unique<ShellWindow>();
  w->label = c.label;
  ShellWindow* raw = w.get();
  ShellFrame::Events events;
  events.on_close = [raw] { return raw->on_close && raw->on_close(); };
  events.on_content_resized = [raw](const RECT& content) {
    if (raw->controller) raw->controller->put_Bounds(content);
  };
  events.on_destroyed = [this, label = c.label] { forget(label); };
  auto frame = ShellFrame::create(c, std::move(events));
  if (!frame) {
    log_line("cannot create the " + c.label + " window: " + frame.error_text());
    return;
  }
  w->frame = std::move(*frame);
  {
    std::lock_guard lock(labels_mutex);
    labels.emplace(c.label, w->frame->hwnd());
  }
  windows.emplace(c.label, std::move(w));
  attach_view(raw);
  if (c.visible) raw->frame->show();
}

void WebViewShell::Impl::forget(const std::string& label) {
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(label);
  }
  auto it = windows.find(label);
  if (it == windows.end()) return;
  // The window record must outlive the message being handled.
  ShellWindow* dead = it->second.release();
  windows.erase(it);
  if (dead->controller) dead->controller->Close();
  queue->post([dead] {
    dead->view.reset();
    dead->controller.reset();
    delete dead;
  });
}

// ---------------------------------------------------------------------------
// WebViewShell

WebViewShell::WebViewShell() : impl_(std::make_unique<Impl>()) {}

Result<std::unique_ptr<WebViewShell>> WebViewShell::create(WebViewShellOptions options, WebView2Loader loader) {
  std::unique_ptr<WebViewShell> shell(new WebViewShell());
  Impl& impl = *shell->impl_;
  impl.self = shell.get();
  impl.options = std::move(options);
  impl.loader = loader;
  // The web view needs a single-threaded apartment on its thread.
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return make_error("cannot start COM: " + hresult_text(hr));
  impl.com_initialised = SUCCEEDED(hr);
  auto queue = UiQueue::create();
  if (!queue) return queue.error();
  impl.queue = std::move(*queue);
  return shell;
}

WebViewShell::~WebViewShell() {
  for (auto& [label, w] : impl_->windows) {
    if (w->controller) w->controller->Close();
  }
  impl_->windows.clear();
  impl_->environment.reset();
  impl_->queue.reset();
  if (impl_->com_initialised) ::CoUninitialize();
}

bool WebViewShell::on_ui_thread() const { return impl_->queue->on_ui_thread(); }

void WebViewShell::post_to_ui(std::function<void()> task) { impl_->queue->post(std::move(task)); }

void WebViewShell::on_ui(std::function<void()> op) {
  if (on_ui_thread()) {
    op();
  } else {
    post_to_ui(std::move(op));
  }
}

bool WebViewShell::has_window(std::string_view label) {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.find(label) != impl_->labels.end();
}

HWND WebViewShell::window_handle(std::string_view label) {
  std::lock_guard lock(impl_->labels_mutex);
  auto it = impl_->labels.find(label);
  return it == impl_->labels.end() ? nullptr : it->second;
}

Status WebViewShell::create_window(const platform::WindowConfig& config) {
  if (has_window(config.label)) return make_error("a window " + config.label + " exists already");
  on_ui([this, config] { impl_->create(config); });
  return {};
}

#define KAVELO_WINDOW_OP(name, body)                                              \
  Status WebViewShell::name(std::string_view label) {                             \
    if (!has_window(label)) return make_error("no window " + std::string(label)); \
    on_ui([this, l = std::string(label)] {                                        \
      if (ShellWindow* w = impl_->find(l)) {                                           \
        body;                                                                     \
      }                                                                           \
    });                                                                           \
    return {};                                                                    \
  }

KAVELO_WINDOW_OP(show, w->frame->show())
KAVELO_WINDOW_OP(hide, w->frame->hide())
KAVELO_WINDOW_OP(unminimize, w->frame->unminimize())
KAVELO_WINDOW_OP(focus, impl_->focus_window(w))
#undef KAVELO_WINDOW_OP

Status WebViewShell::set_close_handler(std::string_view label, std::function<bool()> on_close) {
  if (!has_window(label)) return make_error("no window " + std::string(label));
  on_ui([this, l = std::string(label), on_close = std::move(on_close)]() mutable {
    if (ShellWindow* w = impl_->find(l)) w->on_close = std::move(on_close);
  });
  return {};
}

std::optional<platform::Monitor> WebViewShell::primary_monitor() {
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
    m.scale = static_cast<float>(dpi_x) / 96.0f;
  }
  return m;
}

void WebViewShell::set_command_handler(platform::CommandHandler handler) {
  std::lock_guard lock(impl_->handler_mutex);
  impl_->handler = std::move(handler);
}

int WebViewShell::run(std::function<void()> on_ready) {
  impl_->start_environment();
  for (const auto& c : impl_->options.windows) impl_->create(c);
  if (on_ready && !impl_->environment_failed) post_to_ui(std::move(on_ready));
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return impl_->exit_code;
}

void WebViewShell::quit(int exit_code) {
  on_ui([this, exit_code] {
    impl_->exit_code = exit_code;
    ::PostQuitMessage(exit_code);
  });
}

void WebViewShell::emit(std::string_view event, std::string payload_json) {
  std::string message = event_message(event, payload_json);
  if (message.empty()) return;  // an event that cannot be sent is dropped
  on_ui([this, message] {
    for (auto& [label, w] : impl_->windows) impl_->evaluate(w.get(), message);
  });
}

}  // namespace kavelo::win_backend
