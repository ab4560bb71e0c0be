// A stand-in for the WebView2 loader (built as WebView2Loader.dll), so that
// the real kavelo.exe runs under Wine, which has no WebView2 Runtime. It
// names a runtime version and starts an environment that never completes:
// the program then runs with its windows, tray icon, link and single-instance
// guard, only without pages.
//
// When the environment variable KAVELO_STANDIN_FAIL_EVENT names an event,
// the environment fails instead (E_FAIL, on the thread that asked for it)
// once that event is set: a web view that fails to start after the program
// is up.
#include <windows.h>

#include <objbase.h>

#include <cstring>

// The completion handler as the loader's documentation gives it: IUnknown,
// then Invoke(result, environment). Implemented by the caller, so outside an
// unnamed namespace: there the compiler would see no implementation of it
// and take a call to Invoke for one that never happens.
struct EnvironmentCompleted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, IUnknown* environment) = 0;
};

namespace {

constexpr UINT WM_FAIL_ENVIRONMENT = WM_APP + 1;
constexpr wchar_t COURIER_CLASS[] = L"KaveloWebView2StandIn";

EnvironmentCompleted* pending = nullptr;
HWND courier = nullptr;

LRESULT CALLBACK courier_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_FAIL_ENVIRONMENT && pending != nullptr) {
    EnvironmentCompleted* handler = pending;
    pending = nullptr;
    handler->Invoke(E_FAIL, nullptr);
    handler->Release();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI fail_when_told(void* event) {
  ::WaitForSingleObject(event, INFINITE);
  ::PostMessageW(courier, WM_FAIL_ENVIRONMENT, 0, 0);
  return 0;
}

// Arms the failure: a message-only window of the calling thread takes it
// there once the event is set.
void arm_failure() {
  wchar_t name[256] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"KAVELO_STANDIN_FAIL_EVENT", name, 256);
  if (n == 0 || n >= 256) return;
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = courier_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = COURIER_CLASS;
  ::RegisterClassW(&wc);
  courier = ::CreateWindowExW(0, COURIER_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (courier == nullptr) return;
  HANDLE thread = ::CreateThread(nullptr, 0, fail_when_told, event, 0, nullptr);
  if (thread != nullptr) ::CloseHandle(thread);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR,
                                                                                                   LPWSTR* version) {
  static const wchar_t text[] = L"0.0.0.0 stand-in";
  *version = static_cast<LPWSTR>(::CoTaskMemAlloc(sizeof text));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*version, text, sizeof text);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, IUnknown*, EnvironmentCompleted* on_created) {
  if (on_created == nullptr || pending != nullptr) return E_INVALIDARG;
  on_created->AddRef();
  pending = on_created;
  arm_failure();
  return S_OK;
}
