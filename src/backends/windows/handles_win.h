#pragma once
// Owners for the Windows handles the backend holds: each frees its handle on
// every way out of a scope, so no path of a function frees one by hand.
#include <windows.h>

#include <utility>

namespace kavelo::win_backend {

// One reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The out-parameter of a call that hands over a reference; drops the old one.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // Keeps `p` with a reference of its own.
  void assign(T* p) {
    if (p != nullptr) p->AddRef();
    reset();
    p_ = p;
  }
  // Takes over a reference the caller holds (a new object's first one).
  void attach(T* p) {
    reset();
    p_ = p;
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(p_, nullptr); }

  template <class U>
  HRESULT query(const IID& iid, Com<U>& out) const {
    if (p_ == nullptr) return E_POINTER;
    return p_->QueryInterface(iid, out.put_void());
  }

 private:
  T* p_ = nullptr;
};

// A handle that `Traits::free` gives back, with `Traits::invalid()` meaning none.
template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(Type h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::invalid() && h_ != nullptr; }
  void reset(Type h = Traits::invalid()) {
    if (*this) Traits::free(h_);
    h_ = h;
  }
  Type release() { return std::exchange(h_, Traits::invalid()); }

 private:
  Type h_ = Traits::invalid();
};

namespace handles_detail {
struct Kernel {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void free(Type h) { ::CloseHandle(h); }
};
struct File : Kernel {
  static Type invalid() { return INVALID_HANDLE_VALUE; }
};
struct MemoryDc {
  using Type = HDC;
  static Type invalid() { return nullptr; }
  static void free(Type h) { ::DeleteDC(h); }
};
template <class T>
struct Gdi {
  using Type = T;
  static Type invalid() { return nullptr; }
  static void free(Type h) { ::DeleteObject(h); }
};
}  // namespace handles_detail

// A kernel handle (event, thread, process, file mapping).
using Handle = UniqueHandle<handles_detail::Kernel>;
// A kernel handle whose failure value is INVALID_HANDLE_VALUE (CreateFile).
using FileHandle = UniqueHandle<handles_detail::File>;
// A memory device context from CreateCompatibleDC.
using MemoryDc = UniqueHandle<handles_detail::MemoryDc>;
// A GDI object: a bitmap, brush, pen, font or region.
template <class T = HGDIOBJ>
using GdiObject = UniqueHandle<handles_detail::Gdi<T>>;

// A window's device context from GetDC, given back with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a device context for a scope, and puts the old one back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (old_ != nullptr && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace kavelo::win_backend
