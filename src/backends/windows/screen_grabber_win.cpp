/*
 * Captures a window's frames through Windows.Graphics.Capture, and takes single snapshots through
 * PrintWindow. start_session starts a thread running run_session, which opens the session (capture
 * item, Direct3D 11 device wrapped as a WinRT device, free-threaded frame pool with a FrameArrived
 * handler, capture session), reports the outcome through a promise, then waits on its message
 * queue until told to stop. Each frame reaches FrameArrived::Invoke on the pool's thread, and
 * deliver_frame copies it to a readable texture and hands its bytes to the caller's handler.
 * SessionShared is what the session thread, the handler and WgcSession share: a stop flag set by
 * request_stop or stop_and_join, which post WM_QUIT to wake the loop, and device pointers that
 * close_session clears under frame_mutex before releasing anything. print_window draws the window
 * into a 32-bit bitmap and converts its pixels to RGBA.
 */
#include "backends/windows/screen_grabber_win.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "base/win_text.h"
#include "backends/windows/capture_abi_win.h"
#include "backends/windows/handles_win.h"
#include "backends/windows/window_system_win.h"

namespace kavelo::win_backend {
namespace {

using platform::CaptureBorder;
using platform::WindowId;

// The agile-object marker: a delegate that says it is agile is called on the
// frame pool's own thread without marshalling.
constexpr GUID IID_AgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

Error session_error(const char* what, HRESULT hr) {
  return make_error(std::string(what) + ": " + windows_error_text(static_cast<unsigned long>(hr)));
}

// The class name is wrapped as a reference string, with no copy, backed by `header` on the stack;
// RoGetActivationFactory uses it only during the call.
template <class T>
HRESULT activation_factory(const wchar_t* class_name, const GUID& iid, Com<T>& out) {
  HSTRING_HEADER header{};
  HSTRING name = nullptr;
  HRESULT hr = ::WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  return ::RoGetActivationFactory(name, iid, out.put_void());
}

// What the session thread, the frame handler and the stopping side share.
struct SessionShared {
  // Returns false when it wants no more frames, which stops the session.
  platform::FrameHandler on_frame;
  std::atomic<bool> stop{false};
  // Stays 0 until the session thread has a message queue, so a WM_QUIT posted to it has somewhere
  // to land.
  std::atomic<DWORD> thread_id{0};
  // Set last on the session thread; stop_and_join stops retrying its post once this is true.
  std::atomic<bool> finished{false};
  // The device and its immediate context, set before the first frame can
  // arrive and released only after the handler is removed; the context is
  // used by one frame at a time.
  std::mutex frame_mutex;
  // Not owned here: SessionObjects holds the references, and close_session clears these pointers
  // before it releases them.
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;

  // Called from the frame pool's thread; WM_QUIT wakes the session thread out of GetMessageW,
  // where it otherwise waits for a message.
  void request_stop() {
    stop = true;
    const DWORD id = thread_id;
    if (id != 0) ::PostThreadMessageW(id, WM_QUIT, 0, 0);
  }
};

// Copies one frame to a readable texture, hands its bytes to the handler and
// stops the session when the handler has had enough or the copy failed.
void deliver_frame(SessionShared& s, wgc::IDirect3D11CaptureFrame* frame) {
  // The lock keeps frames from sharing the immediate context at once, and keeps close_session from
  // clearing the device mid-frame.
  std::lock_guard lock(s.frame_mutex);
  // A frame that arrives after a stop or after close_session has cleared the context is dropped.
  if (s.stop || s.context == nullptr) return;
  Com<IInspectable> surface;
  Com<wgc::IDirect3DDxgiInterfaceAccess> access;
  Com<ID3D11Texture2D> texture;
  if (FAILED(frame->get_Surface(surface.put())) || !surface ||
      FAILED(surface.query(wgc::IID_IDirect3DDxgiInterfaceAccess, access)) ||
      FAILED(access->GetInterface(IID_ID3D11Texture2D, texture.put_void()))) {
    s.request_stop();
    return;
  }
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // The staging copy keeps the frame's size and format, as CopyResource needs, but is one plain
  // CPU-readable subresource, so it can be mapped for reading.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc = {1, 0};
  Com<ID3D11Texture2D> staging;
  if (FAILED(s.device->CreateTexture2D(&desc, nullptr, staging.put()))) {
    s.request_stop();
    return;
  }
  s.context->CopyResource(staging.get(), texture.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(s.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    s.request_stop();
    return;
  }
  platform::Frame f;
  f.width = desc.Width;
  f.height = desc.Height;
  f.stride = mapped.RowPitch;
  f.data = static_cast<const std::uint8_t*>(mapped.pData);
  // Rows may be padded: a 1000-pixel-wide 4-byte frame with a RowPitch of 4096 and 600 rows gives
  // 2,457,600 bytes.
  f.size = static_cast<std::size_t>(mapped.RowPitch) * desc.Height;
  // f.data points into the mapped texture and is valid only during this call, since Unmap follows.
  const bool more = s.on_frame(f);
  s.context->Unmap(staging.get(), 0);
  if (!more) s.request_stop();
}

// A COM object with its own reference count, starting at 1; the shared_ptr keeps SessionShared
// alive for as long as the frame pool holds the handler.
class FrameArrived final : public wgc::IFrameArrivedHandler {
 public:
  explicit FrameArrived(std::shared_ptr<SessionShared> shared) : shared_(std::move(shared)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Answering IID_AgileObject lets the free-threaded pool call Invoke on its own thread without
    // marshalling.
    if (iid == IID_IUnknown || iid == wgc::IID_IFrameArrivedHandler || iid == IID_AgileObject) {
      *out = static_cast<wgc::IFrameArrivedHandler*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(wgc::IDirect3D11CaptureFramePool* sender, IInspectable*) override {
    Com<wgc::IDirect3D11CaptureFrame> frame;
    // A call with no frame to take is ignored.
    if (sender == nullptr || FAILED(sender->TryGetNextFrame(frame.put())) || !frame) return S_OK;
    deliver_frame(*shared_, frame.get());
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<SessionShared> shared_;
};

// Everything one session holds, released on its own thread in reverse order.
struct SessionObjects {
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  Com<wgc::IDirect3DDevice> winrt_device;
  Com<wgc::IGraphicsCaptureItem> item;
  Com<wgc::IDirect3D11CaptureFramePool> pool;
  Com<wgc::IGraphicsCaptureSession> session;
  EventRegistrationToken token{};
  // Tells close_session whether `token` names a registered handler.
  bool handler_added = false;
};

// Tries the hardware driver first, then WARP, Direct3D's software rasterizer, both with BGRA
// support.
HRESULT create_device(Com<ID3D11Device>& device) {
  const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT;
  HRESULT hr = ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                   device.put(), nullptr, nullptr);
  if (FAILED(hr)) {
    hr = ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                             device.put(), nullptr, nullptr);
  }
  return hr;
}

// Builds the session step by step into `o`; on any failure it returns the error with the objects
// made so far still in `o`, for close_session to release.
Status open_session(HWND window, CaptureBorder border, const std::shared_ptr<SessionShared>& shared,
                    SessionObjects& o) {
  Com<wgc::IGraphicsCaptureItemInterop> interop;
  HRESULT hr = activation_factory(wgc::GRAPHICS_CAPTURE_ITEM_CLASS, wgc::IID_IGraphicsCaptureItemInterop, interop);
  if (FAILED(hr)) return session_error("Windows.Graphics.Capture is not available", hr);
  hr = interop->CreateForWindow(window, wgc::IID_IGraphicsCaptureItem, o.item.put_void());
  if (FAILED(hr)) return session_error("No capture item for the window", hr);
  wgc::SizeInt32 size{};
  hr = o.item->get_Size(&size);
  if (FAILED(hr)) return session_error("The capture item has no size", hr);

  Com<wgc::IDirect3D11CaptureFramePoolStatics2> pools;
  hr = activation_factory(wgc::FRAME_POOL_CLASS, wgc::IID_IDirect3D11CaptureFramePoolStatics2, pools);
  if (FAILED(hr)) return session_error("No capture frame pool", hr);

  hr = create_device(o.device);
  if (FAILED(hr)) return session_error("No Direct3D 11 device", hr);
  o.device->GetImmediateContext(o.context.put());
  Com<IDXGIDevice> dxgi;
  hr = o.device.query(IID_IDXGIDevice, dxgi);
  if (FAILED(hr)) return session_error("No DXGI device", hr);
  // CreateDirect3D11DeviceFromDXGIDevice is looked up in d3d11.dll at run time; without it there
  // is no WinRT device and capture can't run.
  const auto create_winrt_device = reinterpret_cast<wgc::CreateDeviceFromDxgi>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"d3d11.dll"), "CreateDirect3D11DeviceFromDXGIDevice")));
  if (create_winrt_device == nullptr) {
    return make_error("Windows.Graphics.Capture is not available: d3d11.dll has no WinRT device interop");
  }
  Com<IInspectable> inspectable;
  hr = create_winrt_device(dxgi.get(), inspectable.put());
  if (FAILED(hr)) return session_error("No WinRT Direct3D device", hr);
  hr = inspectable.query(wgc::IID_IDirect3DDevice, o.winrt_device);
  if (FAILED(hr)) return session_error("No WinRT Direct3D device", hr);

  // One buffer, sized to the window's size when the session opens; the pool is free-threaded, so
  // frames don't need this thread to dispatch them.
  hr = pools->CreateFreeThreaded(o.winrt_device.get(), wgc::DirectXPixelFormat_R8G8B8A8UIntNormalized, 1, size,
                                 o.pool.put());
  if (FAILED(hr)) return session_error("No capture frame pool", hr);
  {
    // The device is published before the handler is added, so the first frame already finds it.
    std::lock_guard lock(shared->frame_mutex);
    shared->device = o.device.get();
    shared->context = o.context.get();
  }
  Com<FrameArrived> handler;
  // attach takes the object's first reference; `handler` drops it when this function ends, leaving
  // the pool's own reference.
  handler.attach(new FrameArrived(shared));
  hr = o.pool->add_FrameArrived(handler.get(), &o.token);
  if (FAILED(hr)) return session_error("The frame pool took no frame handler", hr);
  o.handler_added = true;

  hr = o.pool->CreateCaptureSession(o.item.get(), o.session.put());
  if (FAILED(hr)) return session_error("No capture session", hr);
  Com<wgc::IGraphicsCaptureSession2> session2;
  // The cursor is left out where the session can do so; without IGraphicsCaptureSession2 the call
  // is skipped.
  if (SUCCEEDED(o.session.query(wgc::IID_IGraphicsCaptureSession2, session2))) {
    session2->put_IsCursorCaptureEnabled(false);
  }
  // A borderless capture needs IGraphicsCaptureSession3; without it the session fails rather than
  // showing a border.
  if (border == CaptureBorder::none) {
    Com<wgc::IGraphicsCaptureSession3> session3;
    hr = o.session.query(wgc::IID_IGraphicsCaptureSession3, session3);
    if (FAILED(hr)) return session_error("This Windows can't capture without a border", hr);
    hr = session3->put_IsBorderRequired(false);
    if (FAILED(hr)) return session_error("This Windows can't capture without a border", hr);
  }
  hr = o.session->StartCapture();
  if (FAILED(hr)) return session_error("The capture session didn't start", hr);
  return {};
}

void close_session(const std::shared_ptr<SessionShared>& shared, SessionObjects& o) {
  // The handler goes first, so no new Invoke starts while the rest is closed.
  if (o.handler_added) o.pool->remove_FrameArrived(o.token);
  for (IInspectable* closable : {static_cast<IInspectable*>(o.session.get()), static_cast<IInspectable*>(o.pool.get())}) {
    if (closable == nullptr) continue;
    Com<wgc::IClosable> close;
    if (SUCCEEDED(closable->QueryInterface(wgc::IID_IClosable, close.put_void()))) close->Close();
  }
  {
    // A frame being delivered right now finishes before the device goes.
    std::lock_guard lock(shared->frame_mutex);
    shared->device = nullptr;
    shared->context = nullptr;
  }
  o.session.reset();
  o.pool.reset();
  o.item.reset();
  o.winrt_device.reset();
  o.context.reset();
  o.device.reset();
}

void run_session(HWND window, CaptureBorder border, std::shared_ptr<SessionShared> shared,
                 std::promise<Status> started) {
  // Capture objects need WinRT on this thread; RoUninitialize runs only if this succeeded.
  const HRESULT init = ::RoInitialize(RO_INIT_MULTITHREADED);
  MSG msg;
  // The thread's message queue exists before its id is published, so a stop
  // posted from then on is never lost.
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  shared->thread_id = ::GetCurrentThreadId();
  {
    SessionObjects objects;
    Status status = open_session(window, border, shared, objects);
    const bool ok = status.ok();
    // start_session is waiting on this value; it is set before the loop so a failure reaches the
    // caller without any wait for a stop.
    started.set_value(std::move(status));
    if (ok) {
      // GetMessageW gives 0 on WM_QUIT and -1 on failure, and either ends the loop.
      while (!shared->stop && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    // Runs on a failed open too, releasing whatever open_session made.
    close_session(shared, objects);
  }
  if (SUCCEEDED(init)) ::RoUninitialize();
  shared->finished = true;
}

class WgcSession : public platform::CaptureSession {
 public:
  WgcSession(std::shared_ptr<SessionShared> shared, std::thread thread)
      : shared_(std::move(shared)), thread_(std::move(thread)) {}
  ~WgcSession() override { stop_and_join(); }

  // The thread may not have published its id yet, or may have no queue yet; the loop posts until a
  // post lands, a post fails for another reason, or the thread has finished.
  void stop_and_join() override {
    if (!thread_.joinable()) return;
    shared_->stop = true;
    for (;;) {
      const DWORD id = shared_->thread_id;
      if (id != 0 && ::PostThreadMessageW(id, WM_QUIT, 0, 0)) break;
      // Only a thread without its message queue yet is worth another post.
      if (id != 0 && ::GetLastError() != ERROR_INVALID_THREAD_ID) break;
      if (shared_->finished) break;
      std::this_thread::yield();
    }
    thread_.join();
  }

 private:
  std::shared_ptr<SessionShared> shared_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<platform::CaptureSession>> WindowsScreenGrabber::start_session(WindowId window,
                                                                                      CaptureBorder border,
                                                                                      platform::FrameHandler on_frame) {
  auto shared = std::make_shared<SessionShared>();
  shared->on_frame = std::move(on_frame);
  std::promise<Status> started;
  auto started_future = started.get_future();
  std::thread thread;
  try {
    // std::thread throws std::system_error when no thread can be started.
    thread = std::thread(run_session, hwnd_of(window), border, shared, std::move(started));
  } catch (const std::system_error& e) {
    return make_error(std::string("No thread for the capture session: ") + e.what());
  }
  // Blocks until open_session has either started the capture or failed.
  Status status = started_future.get();
  // The session object is made even on failure, so that its destructor joins the thread.
  auto session = std::make_unique<WgcSession>(shared, std::move(thread));
  if (!status.ok()) return status.error();  // the session's destructor joins the ended thread
  return std::unique_ptr<platform::CaptureSession>(std::move(session));
}

Result<platform::ScreenGrabber::Print> WindowsScreenGrabber::print_window(WindowId window) {
  HWND hwnd = hwnd_of(window);
  RECT r{};
  // A failed call or an empty window (width or height 0 or less) gives an error.
  if (!::GetWindowRect(hwnd, &r) || r.right - r.left <= 0 || r.bottom - r.top <= 0) {
    return make_error("The window has no size.");
  }
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  WindowDc screen(nullptr);
  MemoryDc memory(::CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns `bits`; pixels are 4 bytes each, blue, green, red, then one unused byte.
  GdiObject<HBITMAP> bitmap(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return make_error("Couldn't create a bitmap for the capture.");
  // Declared after `bitmap`, so it is destroyed first and puts the old object back before the
  // bitmap is deleted.
  const SelectedObject selected(memory.get(), bitmap.get());
  const BOOL ok = ::PrintWindow(hwnd, memory.get(), PW_RENDERFULLCONTENT);

  Print print;
  // A failed PrintWindow is reported through print.ok, but the bitmap's pixels are still copied.
  print.ok = ok != FALSE;
  print.image.width = static_cast<std::uint32_t>(w);
  print.image.height = static_cast<std::uint32_t>(h);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  print.image.pixels.resize(count * 4);
  const auto* in = static_cast<const std::uint8_t*>(bits);
  std::uint8_t* out = print.image.pixels.data();
  // Swaps blue and red and makes every pixel opaque: bytes 10, 20, 30, 0 become 30, 20, 10, 255;
  // an 800 by 600 window gives 1,920,000 bytes.
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
  return print;
}

}  // namespace kavelo::win_backend
