/*
 * Builds the options for a WebView2 environment and starts creating the environment through the
 * loader. EnvironmentOptions is a hand-written COM object that holds two fixed scheme
 * registrations and answers every other option with an empty string, FALSE or the target version.
 * start_webview2_environment first creates the data folder, then wraps `done` in a completion
 * handler and passes the handler and the options to the loader. `done` then runs whenever the
 * environment is ready or has failed.
 */
#include "backends/windows/webview2_environment_win.h"

#include <string>
#include <vector>

#include "backends/windows/com_callback_win.h"

namespace kavelo::win_backend {

namespace {

// One custom scheme: secure, with an authority, and open to requests from
// the listed origins.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
      : ComObject(IID_ICoreWebView2CustomSchemeRegistration), name_(std::move(name)), origins_(std::move(origins)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override { return co_task_copy(name_, value); }
  // The put_ methods accept and ignore any value, so a scheme stays secure and keeps its authority
  // whatever a caller sets.
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // The outputs are cleared first, so an empty list reads as zero origins; the array and each
  // string come from the COM task allocator, for the caller to free.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR) * origins_.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) co_task_copy(origins_[i], &list[i]);
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // The text behind each pointer is copied into owned strings, so the caller's array need not
    // outlive the call.
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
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
    // Drops the reference that the list holds on each registration.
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
  // The count starts at one, the creator's reference; the object deletes itself when Release
  // brings the count to zero.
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
    return co_task_copy(KAVELO_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    // Each registration handed out gets its own AddRef, because the caller owns and releases the
    // references in the array; the options object keeps its own.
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
    // The registrations are fixed at construction, so setting them is refused.
    return E_NOTIMPL;
  }

 private:
  // Getters for strings the program does not set return an allocated copy of an empty string
  // rather than a null pointer.
  static HRESULT empty(LPWSTR* value) { return co_task_copy(L"", value); }
  std::atomic<ULONG> refs_{1};
  std::vector<SchemeRegistration*> schemes_;
};

}  // namespace

HRESULT start_webview2_environment(const WebView2Loader& loader, const std::filesystem::path& data_dir,
                                   std::function<void(HRESULT, ICoreWebView2Environment*)> done) {
  // A failure to create the folder is swallowed through the error code. An empty path leaves the
  // choice of folder to the loader, which then receives null.
  if (!data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
  }
  const std::wstring folder = data_dir.wstring();
  Com<ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions();
  auto on_created = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [done = std::move(done)](HRESULT hr, ICoreWebView2Environment* env) -> HRESULT {
        done(hr, env);
        return S_OK;
      });
  return loader.create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(),
                                   on_created.get());
}

}  // namespace kavelo::win_backend
