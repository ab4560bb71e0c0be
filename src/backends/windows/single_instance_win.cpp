#include "backends/windows/single_instance_win.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/fnv1a.h"
#include "base/log.h"
#include "base/win_text.h"
#include "backends/windows/window_class_win.h"

namespace kavelo::win_backend {
namespace {

constexpr ULONG_PTR COPYDATA_LAUNCH = 0x4B564C31;  // "KVL1"
constexpr DWORD MAX_MESSAGE = 64 * 1024;
constexpr UINT WM_RUN_LAUNCH = WM_APP + 1;
// How long a later launch tries to reach the first instance, which may be
// just starting (no window yet), ending, or hung.
constexpr auto HAND_OVER_WAIT = std::chrono::seconds(10);
constexpr std::chrono::milliseconds SEND_WAIT{5000};

std::wstring hex(std::uint64_t v) {
  static constexpr wchar_t DIGITS[] = L"0123456789abcdef";
  std::wstring out(16, L'0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[v & 0xF];
  return out;
}

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

// A launch message: {"args": [...], "cwd": "..."}; anything else is none.
std::unique_ptr<Launch> parse_launch(const char* data, std::size_t size) {
  auto m = nlohmann::json::parse(data, data + size, nullptr, false);
  if (!m.is_object()) return nullptr;
  auto launch = std::make_unique<Launch>();
  if (auto a = m.find("args"); a != m.end() && a->is_array()) {
    for (const auto& v : *a) {
      if (v.is_string()) launch->args.push_back(v.get<std::string>());
    }
  }
  if (auto c = m.find("cwd"); c != m.end() && c->is_string()) launch->cwd = c->get<std::string>();
  return launch;
}

// Hands the launch to the first instance's window, waiting at most `wait`
// for its answer; true once it took it.
bool hand_over(const std::wstring& name, const std::string& message, std::chrono::milliseconds wait) {
  HWND first = ::FindWindowExW(HWND_MESSAGE, nullptr, SINGLE_INSTANCE_CLASS, name.c_str());
  if (first == nullptr) return false;
  // This launch holds the foreground (the user just started it); the first
  // instance may only bring its window forward when given leave to.
  DWORD first_pid = 0;
  ::GetWindowThreadProcessId(first, &first_pid);
  if (first_pid != 0) ::AllowSetForegroundWindow(first_pid);
  COPYDATASTRUCT data{};
  data.dwData = COPYDATA_LAUNCH;
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<char*>(message.data());
  DWORD_PTR answer = 0;
  const LRESULT sent = ::SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, static_cast<UINT>(wait.count()), &answer);
  return sent != 0 && answer == TRUE;
}

}  // namespace

WindowsSingleInstance::WindowsSingleInstance(const std::string& scope) : name_(L"Kavelo-" + hex(fnv1a(scope))) {}

WindowsSingleInstance::~WindowsSingleInstance() {
  if (window_ != nullptr) ::DestroyWindow(window_);
}

LRESULT CALLBACK WindowsSingleInstance::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WindowsSingleInstance*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_COPYDATA && self != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (data == nullptr || data->dwData != COPYDATA_LAUNCH || data->cbData > MAX_MESSAGE) return FALSE;
    auto launch = parse_launch(static_cast<const char*>(data->lpData), data->cbData);
    if (!launch) return FALSE;
    // Answer the waiting launch at once; the callback runs from the loop.
    if (!::PostMessageW(hwnd, WM_RUN_LAUNCH, 0, reinterpret_cast<LPARAM>(launch.get()))) return FALSE;
    launch.release();
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    // A request to quit, never a reason to drop the window: later launches
    // find the instance through it.
    if (self != nullptr && self->on_quit_) self->on_quit_();
    return 0;
  }
  if (msg == WM_RUN_LAUNCH) {
    std::unique_ptr<Launch> launch(reinterpret_cast<Launch*>(lp));
    if (self != nullptr && self->on_second_) self->on_second_(std::move(launch->args), std::move(launch->cwd));
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

Status WindowsSingleInstance::open_window() {
  if (Status s = register_window_class(SINGLE_INSTANCE_CLASS, window_proc, "single-instance"); !s) return s;
  window_ = ::CreateWindowExW(0, SINGLE_INSTANCE_CLASS, name_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    return make_error("The single-instance window could not be created: " + windows_error_text(::GetLastError()));
  }
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A first instance running elevated would otherwise never hear a later
  // launch of the same user, and that launch would end unanswered.
  ::ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return {};
}

Result<platform::SingleInstance::Role> WindowsSingleInstance::claim(const std::vector<std::string>& args,
                                                                     const std::string& cwd,
                                                                     SecondLaunch on_second) {
  on_second_ = std::move(on_second);
  const std::wstring mutex_name = L"Local\\" + name_;
  const auto launch_message = [&](const std::vector<std::string>& a) {
    return nlohmann::json{{"args", a}, {"cwd", cwd}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string message = launch_message(args);
  // Too long to send: the running instance still comes forward.
  if (message.size() > MAX_MESSAGE) message = launch_message({});
  const auto give_up = std::chrono::steady_clock::now() + HAND_OVER_WAIT;
  for (;;) {
    {
      Handle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
      if (!mutex) {
        // Another user's object of the same name (access denied): run alone.
        log_line("the single-instance name is held by another user; running without the guard");
        return Role::First;
      }
      if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        mutex_ = std::move(mutex);
        if (Status opened = open_window(); !opened) {
          log_line(opened.error_text() + "; later launches cannot reach this one");
        }
        return Role::First;
      }
    }  // held by the running instance: ours is let go before the wait
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (hand_over(name_, message, std::min(left, SEND_WAIT))) {
      return Role::HandedOver;
    }
    // The first instance is just starting (no window yet) or ending.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return make_error("Kavelo is already running but does not answer. End it in Task Manager, then start Kavelo again.");
}

}  // namespace kavelo::win_backend
