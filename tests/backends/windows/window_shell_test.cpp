// The WebView2 shell's own code under Wine, with real Win32 windows and a
// stand-in for the web view (Wine has no WebView2 Runtime): the stand-in
// implements the SDK's interfaces (generated stubs) and records what the
// shell asks of it, and lets the test raise the web view's events. What the
// web view itself does with these calls only a real Windows machine shows.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/path_utf8.h"
#include "base/win_text.h"
#include "backends/windows/shell_frame_win.h"
#include "backends/windows/window_shell_win.h"
#include "webview2_stubs.h"

namespace kavelo::win_backend {
namespace {

// Strings are handed out in CoTaskMemAlloc memory, terminator included, as the SDK's string
// getters do; the caller frees them with CoTaskMemFree.
LPWSTR co_text(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

// Stores a COM pointer in a slot that holds a reference. The new value is AddRef'd before the old
// one is Released, so storing the same pointer again never drops it to zero, and a null value just
// clears the slot.
template <class T>
void keep(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// dev_tools starts TRUE so that a FALSE seen afterwards can only come from the shell turning
// developer tools off.
class FakeSettings : public StubICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    dev_tools = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  BOOL dev_tools = TRUE;
};

// Records each call the shell makes on the web view and keeps one handler per event; a second
// registration for the same event replaces the first. A test raises an event later by invoking the
// kept handler directly.
class FakeView : public StubICoreWebView2 {
 public:
  std::wstring navigated;
  std::vector<std::wstring> filters, scripts_added, executed;
  ICoreWebView2WebMessageReceivedEventHandler* on_message = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* on_resource = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
  ICoreWebView2ProcessFailedEventHandler* on_failed = nullptr;
  ICoreWebView2ContentLoadingEventHandler* on_content = nullptr;
  FakeSettings* settings = new FakeSettings;
  int reloads = 0;

  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    scripts_added.emplace_back(script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    executed.emplace_back(script);
    return S_OK;
  }
  // The out-parameter gets its own reference, as COM requires of getters, so the shell's Release
  // leaves the view's settings alive.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings->AddRef();
    *out = settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    keep(on_message, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    keep(on_resource, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    keep(on_navigation, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken*) override {
    keep(on_failed, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    keep(on_content, h);
    return S_OK;
  }
};

class FakeController : public StubICoreWebView2Controller {
 public:
  FakeView* view = new FakeView;
  HWND parent = nullptr;
  RECT bounds{};
  bool closed = false;
  // Each controller owns its own view; the reference handed out is added here for the shell to
  // release.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  // Close only records the call, so a test can check that a window's web view was closed when the
  // window went.
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
};

class FakeResponse : public StubICoreWebView2WebResourceResponse {
 public:
  int status = 0;
  std::wstring headers;
  std::string body;
};

class FakeEnvironment : public StubICoreWebView2Environment {
 public:
  std::vector<FakeController*> controllers;  // kept alive for the test
  // The completion handler is invoked before this call returns, so the shell's whole controller
  // setup runs inside it. Every controller stays in controllers, in creation order, for the test
  // to inspect.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    auto* c = new FakeController;
    c->parent = parent;
    controllers.push_back(c);
    return handler->Invoke(S_OK, c);
  }
  // Copies the whole stream into body: it sizes the copy from Stat, then seeks back to the start,
  // since the stream's current position may be anywhere, and reads it all. STATFLAG_NONAME spares
  // a name string that would need freeing.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto* r = new FakeResponse;
    r->status = status;
    r->headers = headers;
    STATSTG stat{};
    content->Stat(&stat, STATFLAG_NONAME);
    r->body.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    LARGE_INTEGER start{};
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    content->Read(r->body.data(), static_cast<ULONG>(r->body.size()), &read);
    *out = r;
    return S_OK;
  }
};

class FakeMessage : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  FakeMessage(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = co_text(text_);
    return S_OK;
  }

 private:
  std::wstring source_, text_;
};

class FakeRequest : public StubICoreWebView2WebResourceRequest {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeResourceArgs : public StubICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit FakeResourceArgs(std::wstring uri) : request_(new FakeRequest(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_;
    return S_OK;
  }
  // The response is kept with a reference of its own, so it outlives these args; request() passes
  // that reference on to its caller.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response = static_cast<FakeResponse*>(r);
    response->AddRef();
    return S_OK;
  }
  FakeResponse* response = nullptr;

 private:
  FakeRequest* request_;
};

class FakeNavigation : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  explicit FakeNavigation(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    cancelled = c;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
};

class FakeProcessFailed : public StubICoreWebView2ProcessFailedEventArgs {
 public:
  explicit FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// What the fake loader saw.
struct World {
  // What the fake loader recorded, plus the one environment it hands out; each test makes a fresh
  // World.
  std::wstring data_dir;
  ICoreWebView2EnvironmentOptions* options = nullptr;
  FakeEnvironment* environment = new FakeEnvironment;
};
// fake_create_environment is a plain function pointer with no context, so each test points this at
// its own World before creating a shell.
World* world = nullptr;

HRESULT STDAPICALLTYPE fake_create_environment(PCWSTR, PCWSTR data_dir, ICoreWebView2EnvironmentOptions* options,
                                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // A null data folder is recorded as empty; the environment is delivered at once through the
  // completion handler.
  world->data_dir = data_dir ? data_dir : L"";
  keep(world->options, options);
  return done->Invoke(S_OK, world->environment);
}

// Raises WebMessageReceived from the given source. It returns the last script the shell executed
// in answer, or an empty string when it ran none, as happens for a page the shell does not hear.
std::wstring message_to(FakeView* view, const std::wstring& source, const std::wstring& text) {
  const std::size_t before = view->executed.size();
  auto* args = new FakeMessage(source, text);
  view->on_message->Invoke(view, args);
  args->Release();
  return view->executed.size() > before ? view->executed.back() : std::wstring();
}

// Raises WebResourceRequested for the URI; the result is null if the shell set no response, and
// otherwise carries a reference the caller must Release.
FakeResponse* request(FakeView* view, const std::wstring& uri) {
  auto* args = new FakeResourceArgs(uri);
  view->on_resource->Invoke(view, args);
  FakeResponse* r = args->response;
  args->Release();
  return r;
}

// Raises NavigationStarting and reports whether the shell called put_Cancel with TRUE.
bool navigation_cancelled(FakeView* view, const std::wstring& uri) {
  auto* args = new FakeNavigation(uri);
  view->on_navigation->Invoke(view, args);
  const bool cancelled = args->cancelled != FALSE;
  args->Release();
  return cancelled;
}

void page_process_exits(FakeView* view) {
  // ASSERT in a void function only returns from it; the calling test still goes on and reports the
  // failure.
  ASSERT_NE(view->on_failed, nullptr) << "the shell does not watch the page's process";
  auto* args = new FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  view->on_failed->Invoke(view, args);
  args->Release();
}

// The event carries no data the shell needs, so the bare stub serves as its arguments.
void content_loads(FakeView* view) {
  ASSERT_NE(view->on_content, nullptr) << "the shell does not watch for new documents";
  auto* args = new StubICoreWebView2ContentLoadingEventArgs;
  view->on_content->Invoke(view, args);
  args->Release();
}

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// A frameless 900×600 window with the given label and page, the same for every window the tests
// make.
platform::WindowConfig window(const std::string& label, const std::string& page) {
  platform::WindowConfig c;
  c.label = label;
  c.page = page;
  c.title = "Kavelo";
  c.width = 900;
  c.height = 600;
  c.decorations = false;
  return c;
}

TEST(WebViewShell, DrivesTheWebViewThroughPagesBridgeSchemesAndWindows) {
  World w;
  world = &w;
  // The folder is named after the process id, so parallel runs do not share files.
  const auto top = std::filesystem::temp_directory_path() / ("kavelo-webview-" + std::to_string(::GetCurrentProcessId()));
  const auto captures = top / "captures";
  std::filesystem::create_directories(captures);
  // a.jpg lies inside the captures folder and secret.txt beside it, outside; the asset scheme is
  // expected to serve the first and refuse the second.
  std::ofstream(captures / "a.jpg", std::ios::binary) << "JPEG";
  std::ofstream(top / "secret.txt") << "S";

  // The page is stored Brotli-compressed and must be served decompressed, as the body check below
  // shows.
  auto index = brotli_compress("<html>page</html>");
  std::vector<EmbeddedFile> files = {{"/index.html", index}};
  std::vector<CspHash> hashes = {{"/index.html", "'sha256-AAAA'"}};
  WebViewShellOptions options;
  options.files = EmbeddedFiles{files, hashes, {}};
  options.windows = {window("main", "index.html")};
  // main may minimize, close and emit, but not setSize, which the test later expects to be
  // refused.
  options.allowed_window_ops = {{"main", {"minimize", "close", "emit"}}, {"minibar", {"startDragging"}}};
  options.captures_dir = [captures] { return captures; };
  options.webview_data_dir = top / "WebView2";
  auto created = WebViewShell::create(options, WebView2Loader{nullptr, &fake_create_environment});
  ASSERT_TRUE(created.ok()) << created.error_text();
  WebViewShell& shell = **created;

  std::vector<platform::CommandRequest> calls;
  // Only app_state is handled, and it is answered synchronously; returning false leaves every
  // other command to the shell.
  shell.set_command_handler([&](platform::CommandRequest call, platform::CommandResponder respond) {
    if (call.name != "app_state") return false;
    calls.push_back(call);
    respond(std::string(R"({"signedIn":false})"));
    return true;
  });

  HWND main_hwnd = nullptr;
  int asked = 0;  // the main window's close handler
  // The task runs on the UI thread once the main window and its web view exist; run returns the
  // code later passed to quit.
  const int code = shell.run([&] {
    // The environment: the data folder, the two schemes, the target runtime.
    EXPECT_EQ(std::filesystem::path(w.data_dir), top / "WebView2");
    // Custom schemes are reached only through the EnvironmentOptions4 interface, so the options
    // must support it.
    ICoreWebView2EnvironmentOptions4* options4 = nullptr;
    ASSERT_TRUE(w.options &&
                SUCCEEDED(w.options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                                    reinterpret_cast<void**>(&options4))));
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &schemes), S_OK);
    ASSERT_EQ(count, 2u);
    for (UINT32 i = 0; i < count; ++i) {
      LPWSTR name = nullptr;
      schemes[i]->get_SchemeName(&name);
      BOOL secure = FALSE, authority = FALSE;
      schemes[i]->get_TreatAsSecure(&secure);
      schemes[i]->get_HasAuthorityComponent(&authority);
      UINT32 n = 0;
      LPWSTR* origins = nullptr;
      schemes[i]->GetAllowedOrigins(&n, &origins);
      EXPECT_TRUE(secure && authority);
      if (std::wstring(name) == L"asset") {
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(std::wstring(origins[0]), L"kavelo://app");
      } else {
        EXPECT_EQ(std::wstring(name), L"kavelo");
      }
      // Every string and array from these getters is CoTaskMemAlloc'd, so each is freed here, and
      // each registration is released.
      for (UINT32 k = 0; k < n; ++k) ::CoTaskMemFree(origins[k]);
      ::CoTaskMemFree(origins);
      ::CoTaskMemFree(name);
      schemes[i]->Release();
    }
    ::CoTaskMemFree(schemes);
    options4->Release();
    LPWSTR target = nullptr;
    w.options->get_TargetCompatibleBrowserVersion(&target);
    EXPECT_GT(std::wcslen(target), 0u);
    ::CoTaskMemFree(target);

    // The main window's web view: its parent, bounds, page, filters, bridge.
    ASSERT_EQ(w.environment->controllers.size(), 1u);
    FakeController* controller = w.environment->controllers[0];
    FakeView* view = controller->view;
    main_hwnd = shell.window_handle("main");
    EXPECT_EQ(controller->parent, main_hwnd);
    RECT client{};
    ::GetClientRect(main_hwnd, &client);
    // The resize band is scaled from 96 dpi, and the web view is inset by it on the left and at
    // the bottom. For example, a band of 4 at 144 dpi becomes 4 × 144 / 96 = 6 pixels.
    const int band = RESIZE_BAND * static_cast<int>(::GetDpiForWindow(main_hwnd)) / 96;
    EXPECT_EQ(controller->bounds.left, band);
    EXPECT_EQ(controller->bounds.bottom, client.bottom - band);
    EXPECT_EQ(view->navigated, L"kavelo://app/index.html");
    // Both schemes are filtered, in this order: kavelo first, then asset.
    EXPECT_EQ(view->filters, (std::vector<std::wstring>{L"kavelo://*", L"asset://*"}));
    ASSERT_EQ(view->scripts_added.size(), 1u);
    EXPECT_TRUE(contains(view->scripts_added[0], L"__KAVELO_IPC__"));
    EXPECT_TRUE(contains(view->scripts_added[0], L"chrome.webview"));
    EXPECT_FALSE(view->settings->dev_tools);

    // Calls from the own page reach the handler and are answered in it;
    // other pages are not heard.
    std::wstring reply = message_to(view, L"kavelo://app/index.html", LR"({"kind":"call","id":4,"cmd":"app_state"})");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, "main");
    EXPECT_TRUE(contains(reply, LR"({"kind":"reply","id":4,"ok":true,"value":{"signedIn":false}})")) << reply;
    EXPECT_TRUE(contains(reply, L"__KAVELO_IPC_RECEIVE__"));
    // A message from a foreign origin runs no script and never reaches the command handler, so
    // calls stays at one.
    EXPECT_EQ(message_to(view, L"https://example.com/", LR"({"kind":"call","id":5,"cmd":"app_state"})"), L"");
    EXPECT_EQ(calls.size(), 1u);
    // setSize is missing from main's allowed list, so the page gets an error reply that names the
    // operation and the window.
    reply = message_to(view, L"kavelo://app/index.html", LR"({"kind":"window","id":6,"op":"setSize"})");
    EXPECT_TRUE(contains(reply, L"window.setSize is not allowed for the window main")) << reply;

    // The schemes.
    FakeResponse* page = request(view, L"kavelo://app/index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>page</html>");
    EXPECT_TRUE(contains(page->headers, L"Content-Security-Policy: default-src 'self'"));
    EXPECT_TRUE(contains(page->headers, L"'sha256-AAAA'"));
    page->Release();
    // Percent-encodes every byte of the path's UTF-8 form, so a backslash becomes %5C. It returns
    // the response status, or 0 when the shell set no response.
    auto asset = [&](const std::filesystem::path& p) {
      std::wstring uri = L"asset://localhost/";
      for (unsigned char c : path_to_utf8(p)) {
        wchar_t buf[4];
        std::swprintf(buf, 4, L"%%%02X", c);
        uri += buf;
      }
      FakeResponse* r = request(view, uri);
      const int status = r ? r->status : 0;
      if (r) r->Release();
      return status;
    };
    EXPECT_EQ(asset(captures / "a.jpg"), 200);
    EXPECT_EQ(asset(top / "secret.txt"), 403);

    // Foreign pages are blocked, while the app's own URL with a query string is allowed.
    EXPECT_TRUE(navigation_cancelled(view, L"https://example.com/"));
    EXPECT_FALSE(navigation_cancelled(view, L"kavelo://app/index.html?view=minibar"));

    // Events reach every page.
    shell.emit("sources-changed", "[]");
    EXPECT_TRUE(contains(view->executed.back(), LR"({"kind":"event","event":"sources-changed","payload":[]})"));

    // A window operation from the page runs once the handler has returned.
    message_to(view, L"kavelo://app/index.html", LR"({"kind":"window","id":7,"op":"minimize"})");
    // The minimize is queued, not done inside the message handler, so the window is not yet iconic
    // here.
    EXPECT_FALSE(::IsIconic(main_hwnd));
    // (Later tasks run after this one returns: they copy its locals.)
    shell.post_to_ui([&, view] {
      EXPECT_TRUE(::IsIconic(main_hwnd));

      // A window made at run time gets its own web view and page.
      platform::WindowConfig bar = window("minibar", "index.html?view=minibar");
      bar.resizable = false;
      ASSERT_TRUE(shell.create_window(bar).ok());
      ASSERT_EQ(w.environment->controllers.size(), 2u);
      FakeController* bar_controller = w.environment->controllers[1];
      EXPECT_EQ(bar_controller->view->navigated, L"kavelo://app/index.html?view=minibar");
      // The window is 900 wide, and without resizing no band is taken, so the bounds span the
      // whole client width.
      EXPECT_EQ(bar_controller->bounds.right, 900) << "a bar that does not resize leaves no band";
      shell.emit("settings-changed", "{}");
      EXPECT_TRUE(contains(bar_controller->view->executed.back(), L"settings-changed"));
      EXPECT_TRUE(contains(view->executed.back(), L"settings-changed"));

      // The close handler keeps the main window; the bar has none and goes.
      ASSERT_TRUE(shell.set_close_handler("main", [&] {
        ++asked;
        return true;
      }).ok());
      message_to(view, L"kavelo://app/index.html", LR"({"kind":"window","id":8,"op":"close"})");
      ::SendMessageW(shell.window_handle("minibar"), WM_CLOSE, 0, 0);
      // SendMessageW closes the bar synchronously, so by now the shell has dropped the window and
      // closed its web view.
      EXPECT_FALSE(shell.has_window("minibar"));
      EXPECT_TRUE(bar_controller->closed);
      // Two posts deep, so the checks run only after the queued close operation and any task
      // queued ahead of them; main_hwnd is copied, since the enclosing task's frame is gone by
      // then.
      shell.post_to_ui([&shell, &asked, main_hwnd] {
        shell.post_to_ui([&shell, &asked, main_hwnd] {
          EXPECT_EQ(asked, 1);
          EXPECT_TRUE(shell.has_window("main"));
          EXPECT_TRUE(::IsWindow(main_hwnd));
          shell.quit(7);
        });
      });
    });
  });
  EXPECT_EQ(code, 7);
  std::error_code ec;
  // Cleanup reports errors through ec, so a file still in use cannot throw out of the test.
  std::filesystem::remove_all(top, ec);
}

// The page numbers its calls from 1 again after every load: a call left open
// across a new document, or across a window made again under its label, is
// not answered in the new page, whose own call of the same id gets its answer.
TEST(WebViewShell, AReplyReachesOnlyThePageThatAsked) {
  // Between the two calls: `answer_old` answers the first call (once), and
  // the view of the page that follows is given back.
  using Meanwhile = std::function<FakeView*(WebViewShell&, World&, FakeView*, const std::function<void()>& answer_old)>;
  // One way a page can be replaced between two calls that carry the same id: label and page name
  // the window, and meanwhile performs the replacement.
  struct Case {
    const char* name;
    std::string label;
    std::wstring page;
    Meanwhile meanwhile;
  };
  const Case cases[] = {
      {"the page's process ended and the call was answered while the page loads again", "main",
       L"kavelo://app/index.html",
       [](WebViewShell&, World&, FakeView* view, const std::function<void()>& answer_old) {
         // The shell answers the process exit with one Reload; the old call is then answered while
         // the page is loading, before ContentLoading marks the new document.
         page_process_exits(view);
         EXPECT_EQ(view->reloads, 1);
         answer_old();
         content_loads(view);
         return view;
       }},
      {"the page loaded a new document itself", "main", L"kavelo://app/index.html",
       [](WebViewShell&, World&, FakeView* view, const std::function<void()>&) {
         content_loads(view);
         return view;
       }},
      {"the window was made again under the same label", "minibar", L"kavelo://app/index.html?view=minibar",
       [](WebViewShell& shell, World& w, FakeView*, const std::function<void()>&) -> FakeView* {
         ::SendMessageW(shell.window_handle("minibar"), WM_CLOSE, 0, 0);
         EXPECT_FALSE(shell.has_window("minibar"));
         EXPECT_TRUE(shell.create_window(window("minibar", "index.html?view=minibar")).ok());
         // The re-created window gets a fresh controller, the last one in the list, and its view
         // is the new page.
         return w.environment->controllers.back()->view;
       }},
  };
  const auto top = std::filesystem::temp_directory_path() / ("kavelo-reply-" + std::to_string(::GetCurrentProcessId()));
  // Each case gets a fresh World and shell, so controller indices restart at 0 for main and 1 for
  // minibar.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    world = &w;
    WebViewShellOptions options;
    // Both windows exist from the start, so check expects two controllers before anything else
    // happens.
    options.windows = {window("main", "index.html"), window("minibar", "index.html?view=minibar")};
    options.webview_data_dir = top / "WebView2";
    auto created = WebViewShell::create(options, WebView2Loader{nullptr, &fake_create_environment});
    ASSERT_TRUE(created.ok()) << created.error_text();
    WebViewShell& shell = **created;
    std::vector<platform::CommandResponder> open;
    // Responders are only collected, never answered here, so each test decides when and in which
    // order the calls get their answers.
    shell.set_command_handler([&](platform::CommandRequest, platform::CommandResponder respond) {
      open.push_back(std::move(respond));
      return true;
    });
    // Counts scripts across every view, so an answer that reaches any page, old or new, shows up
    // in the count.
    auto scripts_run = [&] {
      std::size_t n = 0;
      for (FakeController* controller : w.environment->controllers) n += controller->view->executed.size();
      return n;
    };
    bool old_answered = false;
    // Answers the first call once only: in the process-exit case inside meanwhile, otherwise later
    // in check. It expects no script to run in any view.
    const std::function<void()> answer_old = [&] {
      if (old_answered || open.empty()) return;
      old_answered = true;
      const std::size_t before = scripts_run();
      open[0](std::string(R"("old")"));
      EXPECT_EQ(scripts_run(), before) << "the old call was answered in a page that followed";
    };
    // Checked in a function of its own, so that a failed assertion still quits.
    auto check = [&] {
      ASSERT_EQ(w.environment->controllers.size(), 2u);
      FakeView* old_view = w.environment->controllers[c.label == "main" ? 0 : 1]->view;
      // Both calls use id 1, matching a page that numbers its calls from 1 again after each load.
      message_to(old_view, c.page, LR"({"kind":"call","id":1,"cmd":"render"})");
      ASSERT_EQ(open.size(), 1u);
      FakeView* new_view = c.meanwhile(shell, w, old_view, answer_old);
      message_to(new_view, c.page, LR"({"kind":"call","id":1,"cmd":"app_state"})");
      ASSERT_EQ(open.size(), 2u);
      answer_old();
      const std::size_t before = new_view->executed.size();
      open[1](std::string(R"("new")"));
      // The new call's answer must run exactly one script, in the new page, carrying id 1 and the
      // value "new".
      ASSERT_EQ(new_view->executed.size(), before + 1);
      EXPECT_TRUE(contains(new_view->executed.back(), LR"({"kind":"reply","id":1,"ok":true,"value":"new"})"))
          << new_view->executed.back();
    };
    const int code = shell.run([&] {
      check();
      shell.quit(0);
    });
    EXPECT_EQ(code, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}

}  // namespace
}  // namespace kavelo::win_backend
