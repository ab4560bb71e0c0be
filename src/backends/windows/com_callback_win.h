#pragma once
// COM plumbing for the web view: handlers it calls back made from lambdas,
// and the strings it hands over or takes, which live in COM task memory.
#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>

#include "base/win_text.h"
#include "backends/windows/handles_win.h"

namespace kavelo::win_backend {

// IUnknown for a COM object of one interface `I`, known by `iid`: the object
// frees itself with its last reference.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;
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

 private:
  std::atomic<ULONG> refs_{1};
  IID iid_;
};

// A handler the web view calls: its one method, Invoke(Args...), calls a function.
template <class I, class... Args>
class Callback final : public ComObject<I> {
 public:
  Callback(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<I>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

template <class I, class... Args, class F>
Com<I> callback(const IID& iid, F fn) {
  Com<I> c;
  *c.put() = new Callback<I, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn)));
  return c;
}

// A copy of `text` the receiver frees with CoTaskMemFree, as the web view's
// string getters hand over.
inline HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The UTF-8 text of a string the web view handed over, which this frees.
inline std::string take_co_task_text(LPWSTR text) {
  if (!text) return {};
  std::string out = utf8_from_wide(text);
  ::CoTaskMemFree(text);
  return out;
}

inline std::string hresult_text(HRESULT hr) { return windows_error_text(static_cast<unsigned long>(hr)); }

}  // namespace kavelo::win_backend
