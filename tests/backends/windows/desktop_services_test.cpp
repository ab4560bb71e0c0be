// The Win32 desktop services against the real system under Wine: Credential
// Manager, the single-instance hand-over between two processes, a global
// hotkey pressed on the X display Wine draws on, the tray icon and its menu,
// the file dialogs and the URL opener's refusals; and kavelo.exe itself (on
// a stand-in web view) leaving the desktop clean and staying one instance.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "base/path_utf8.h"
#include "base/win_text.h"
#include "backends/windows/credential_store_win.h"
#include "backends/windows/dialogs_win.h"
#include "backends/windows/known_folders_win.h"
#include "backends/windows/shortcut_win.h"
#include "backends/windows/single_instance_win.h"
#include "backends/windows/tray_win.h"
#include "backends/windows/url_opener_win.h"
#include "support/long_sign_in.h"
#include "support/test_paths.h"
#include "sources/data_dir.h"
#include "win32_test_support.h"

#include <shellapi.h>
#include <wincred.h>

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using win_test::Process;

TEST(Win32CredentialStore, RoundTripKeepsEntriesApart) {
  auto store = win_backend::make_windows_credential_store();
  const platform::CredentialEntry entry{"Kavelo", "account"};
  const platform::CredentialEntry dev{"Kavelo", "account (development service)"};
  (void)store->remove(entry);
  (void)store->remove(dev);

  auto empty = store->read(entry);
  ASSERT_TRUE(empty.ok()) << empty.error_text();
  EXPECT_EQ(*empty, std::nullopt);

  const std::string secret = R"({"kind":"apikey","key":"kv_\u00fc\u00e9"})";
  ASSERT_TRUE(store->write(entry, secret).ok());
  ASSERT_TRUE(store->write(dev, "test token").ok());
  EXPECT_EQ(*store->read(entry), secret);
  ASSERT_TRUE(store->write(entry, "replaced \xC3\xBC").ok());
  EXPECT_EQ(*store->read(entry), "replaced \xC3\xBC");
  EXPECT_EQ(*store->read(dev), "test token");

  // The credential as Credential Manager lists it.
  PCREDENTIALW raw = nullptr;
  ASSERT_TRUE(::CredReadW(L"Kavelo/account", CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(std::wstring(raw->UserName), L"account");
  ::CredFree(raw);

  ASSERT_TRUE(store->remove(entry).ok());
  EXPECT_EQ(*store->read(entry), std::nullopt);
  EXPECT_TRUE(store->remove(entry).ok()) << "deleting a missing entry is no error";
  EXPECT_EQ(*store->read(dev), "test token");
  ASSERT_TRUE(store->remove(dev).ok());
}

// The secret's bytes in Credential Manager's credential `target`; nothing
// when there is no such credential.
std::optional<std::string> credential_blob(const wchar_t* target) {
  PCREDENTIALW raw = nullptr;
  if (!::CredReadW(target, CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
  std::string blob(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize);
  ::CredFree(raw);
  return blob;
}

// The bytes of every continuation credential of "Kavelo/account", in the
// order of their names: within one set, part 2 first.
std::vector<std::string> continuation_blobs() {
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  if (!::CredEnumerateW(L"Kavelo/account/*", 0, &count, &list)) {
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    return {};
  }
  std::map<std::wstring, std::string> by_name;
  for (DWORD i = 0; i < count; ++i) {
    by_name[list[i]->TargetName] =
        std::string(reinterpret_cast<const char*>(list[i]->CredentialBlob), list[i]->CredentialBlobSize);
  }
  ::CredFree(list);
  std::vector<std::string> blobs;
  for (auto& [name, blob] : by_name) blobs.push_back(blob);
  return blobs;
}

// Writes `secret` as earlier versions did: its first 2,560 bytes in
// "Kavelo/account" with `comment`, the k-th 2,560 in "Kavelo/account/<k>".
void write_as_earlier_versions(const std::string& secret, const std::wstring& comment) {
  constexpr std::size_t limit = 2560;
  auto& system = win_backend::credential_manager();
  const std::string_view bytes(secret);
  for (std::size_t k = 2; (k - 1) * limit < bytes.size(); ++k) {
    ASSERT_EQ(system.write(L"Kavelo/account/" + std::to_wstring(k), L"account", bytes.substr((k - 1) * limit, limit),
                           L""),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  ASSERT_EQ(system.write(L"Kavelo/account", L"account", bytes.substr(0, limit), comment),
            static_cast<DWORD>(ERROR_SUCCESS));
}

// Text of `size` bytes with a two-byte character across every part's edge.
std::string secret_of(std::size_t size) {
  std::string s;
  while (s.size() < size) s += (s.size() % 2560 == 2559) ? "\xC3\xBC" : std::string(1, char('a' + s.size() % 26));
  s.resize(size);
  return s;
}

TEST(Win32CredentialStore, LongSecretsAreKeptInContinuationParts) {
  auto store = win_backend::make_windows_credential_store();
  const platform::CredentialEntry entry{"Kavelo", "account"};
  (void)store->remove(entry);
  constexpr std::size_t limit = 2560;  // Windows' limit for one credential's secret
  for (std::size_t size : {std::size_t{2560}, std::size_t{2561}, std::size_t{4000}, std::size_t{100}}) {
    SCOPED_TRACE(size);
    const std::string secret = secret_of(size);
    ASSERT_TRUE(store->write(entry, secret).ok());
    auto read = store->read(entry);
    ASSERT_TRUE(read.ok()) << read.error_text();
    EXPECT_EQ(*read, secret);
    // Each credential within Credential Manager's limit: the first part under
    // the entry's own name, the rest in one continuation.
    EXPECT_EQ(credential_blob(L"Kavelo/account"), secret.substr(0, limit));
    if (size > limit) {
      EXPECT_EQ(continuation_blobs(), std::vector<std::string>{secret.substr(limit)});
    } else {
      EXPECT_EQ(continuation_blobs(), std::vector<std::string>{}) << "a shorter secret leaves no part behind";
    }
  }

  // Removal takes every part.
  ASSERT_TRUE(store->write(entry, secret_of(4000)).ok());
  ASSERT_TRUE(store->remove(entry).ok());
  EXPECT_EQ(*store->read(entry), std::nullopt);
  EXPECT_EQ(continuation_blobs(), std::vector<std::string>{});

  // The largest secret the parts hold, and one byte more: refused with a
  // text, the stored one kept.
  const std::string largest = secret_of(win_backend::MAX_CREDENTIAL_PARTS * limit);
  ASSERT_TRUE(store->write(entry, largest).ok());
  EXPECT_EQ(*store->read(entry), largest);
  auto too_long = store->write(entry, secret_of(largest.size() + 1));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error_text(), "The sign-in is too long for Windows Credential Manager.");
  EXPECT_EQ(*store->read(entry), largest);
  ASSERT_TRUE(store->remove(entry).ok());
}

// Sign-ins as earlier versions wrote them: the whole secret without a
// comment, or "parts: N" with the continuations "Kavelo/account/<k>". They
// are read, and the next write leaves none of their parts behind.
TEST(Win32CredentialStore, SignInsOfEarlierVersionsAreRead) {
  auto store = win_backend::make_windows_credential_store();
  const platform::CredentialEntry entry{"Kavelo", "account"};
  constexpr std::size_t limit = 2560;
  struct Case {
    const wchar_t* comment;
    std::size_t size;
  };
  for (const Case& c : {Case{L"", 100}, Case{L"parts: 1", 2560}, Case{L"parts: 3", 6000}}) {
    SCOPED_TRACE(c.size);
    (void)store->remove(entry);
    const std::string secret = secret_of(c.size);
    write_as_earlier_versions(secret, c.comment);
    auto read = store->read(entry);
    ASSERT_TRUE(read.ok()) << read.error_text();
    EXPECT_EQ(*read, secret);

    const std::string next = secret_of(3000);
    ASSERT_TRUE(store->write(entry, next).ok());
    EXPECT_EQ(*store->read(entry), next);
    EXPECT_EQ(continuation_blobs(), std::vector<std::string>{next.substr(limit)});
  }
  ASSERT_TRUE(store->remove(entry).ok());
}

// Credential Manager's own calls, of which the n-th write or delete fails:
// only that one, or that one and every call after it, as when the process
// ends there.
class FailingCredentialCalls : public win_backend::CredentialCalls {
 public:
  FailingCredentialCalls(std::size_t fail_at, bool cut_off) : fail_at_(fail_at), cut_off_(cut_off) {}

  DWORD read(const std::wstring& target, std::string& secret, std::wstring& comment) override {
    if (ended_) return ERROR_ACCESS_DENIED;
    return real_.read(target, secret, comment);
  }
  DWORD write(const std::wstring& target, const std::wstring& user, std::string_view secret,
              const std::wstring& comment) override {
    return change([&] { return real_.write(target, user, secret, comment); });
  }
  DWORD remove(const std::wstring& target) override {
    return change([&] { return real_.remove(target); });
  }

  // The writes and deletes asked for so far.
  std::size_t changes() const { return changes_; }

 private:
  template <class Call>
  DWORD change(Call call) {
    if (ended_) return ERROR_ACCESS_DENIED;
    if (++changes_ == fail_at_) {
      ended_ = cut_off_;
      return ERROR_ACCESS_DENIED;
    }
    return call();
  }

  win_backend::CredentialCalls& real_ = win_backend::credential_manager();
  std::size_t fail_at_;
  bool cut_off_;
  bool ended_ = false;
  std::size_t changes_ = 0;
};

// A write that fails at any of its calls, or is cut off there, leaves the
// old sign-in or puts the new one, never a mix of their parts; the next
// write that succeeds leaves no part of either behind.
TEST(Win32CredentialStore, AWriteFailingAtAnyCallLeavesTheOldSignInOrTheNew) {
  auto store = win_backend::make_windows_credential_store();
  const platform::CredentialEntry entry{"Kavelo", "account"};
  constexpr std::size_t limit = 2560;
  // How the old sign-in came to be stored: absent, written once (its
  // continuations in one set), written twice (in the other), or written by
  // an earlier version.
  enum class Old { none, once, twice, earlier };
  constexpr const char* OLD_NAMES[] = {"none", "written once", "written twice", "written by an earlier version"};
  struct Case {
    Old how;
    std::size_t old_size;
    std::size_t new_size;
  };
  const Case cases[] = {
      {Old::none, 0, 6000},    {Old::once, 100, 6000},     {Old::once, 6000, 3000},  {Old::twice, 6000, 3000},
      {Old::twice, 3000, 100}, {Old::earlier, 3000, 6000}, {Old::earlier, 6000, 3000},
  };
  const std::string later = testing::token_text(4000, 4);
  for (const Case& c : cases) {
    const std::string old_secret = testing::token_text(c.old_size, 1);
    const std::string new_secret = testing::token_text(c.new_size, 2);
    for (bool cut_off : {false, true}) {
      for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "old sign-in " << OLD_NAMES[static_cast<int>(c.how)] << ", "
                                          << c.old_size << " bytes; new " << c.new_size << " bytes; "
                                          << (cut_off ? "cut off at" : "failing") << " call " << n);
        ASSERT_TRUE(store->remove(entry).ok());
        ASSERT_EQ(continuation_blobs(), std::vector<std::string>{});
        std::optional<std::string> old_sign_in;
        if (c.how == Old::earlier) {
          write_as_earlier_versions(old_secret, L"parts: " + std::to_wstring((old_secret.size() + limit - 1) / limit));
          old_sign_in = old_secret;
        } else if (c.how != Old::none) {
          if (c.how == Old::twice) {
            ASSERT_TRUE(store->write(entry, testing::token_text(c.old_size, 3)).ok());
          }
          ASSERT_TRUE(store->write(entry, old_secret).ok());
          old_sign_in = old_secret;
        }

        FailingCredentialCalls calls(n, cut_off);
        const Status written = win_backend::make_windows_credential_store(calls)->write(entry, new_secret);
        auto read = store->read(entry);
        ASSERT_TRUE(read.ok()) << read.error_text();
        const char* found = *read == old_sign_in ? "the old sign-in"
                            : *read == new_secret ? "the new sign-in"
                                                  : "a third text";
        if (written.ok()) {
          EXPECT_STREQ(found, "the new sign-in");
        } else {
          EXPECT_STREQ(found, "the old sign-in") << written.error_text();
        }

        ASSERT_TRUE(store->write(entry, later).ok());
        EXPECT_EQ(*store->read(entry), later);
        EXPECT_EQ(continuation_blobs(), std::vector<std::string>{later.substr(limit)});
        if (calls.changes() < n) break;  // the write made fewer calls: every one has failed once
      }
    }
  }
  ASSERT_TRUE(store->remove(entry).ok());
}

// A sign-in with long OAuth tokens survives to the next start.
TEST(Win32CredentialStore, LongSignInReachesTheNextStart) {
  auto store = win_backend::make_windows_credential_store();
  api::ApiClientOptions options;
  options.service = api::ServiceConfig{"https://app.kavelo.example", "", false};
  options.store = store.get();
  const api::Creds creds{testing::long_oauth_sign_in()};
  ASSERT_GT(api::creds_to_stored(creds).size(), 2560u);
  auto client = ApiClient::create(options).value();
  api::store_credentials(*client, creds);

  auto next_run = ApiClient::create(options).value();
  next_run->load_stored_credentials();
  EXPECT_EQ(next_run->creds(), creds);
  api::store_credentials(*next_run, std::nullopt);
  EXPECT_EQ(*store->read({"Kavelo", "account"}), std::nullopt);
}

TEST(Win32SingleInstance, SecondLaunchHandsItsArgumentsToTheFirstAndExitsZero) {
  const std::string scope = "C:\\users\\test\\AppData\\Roaming\\Kavelo-" + std::to_string(::GetCurrentProcessId());
  Process first;
  ASSERT_TRUE(Process::start(win_test::program_dir() / "instance_probe.exe", {scope}, first));
  ASSERT_EQ(first.read_line(20s), "first");

  Process second;
  ASSERT_TRUE(
      Process::start(win_test::program_dir() / "instance_probe.exe", {scope, "--open", "Haus \xC3\xBC \"x\""}, second));
  EXPECT_EQ(second.wait(20s), 0u);
  auto line = first.read_line(10s);
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->starts_with("second ")) << *line;
  const auto rest = line->substr(7);
  const auto end = rest.find("] ");
  ASSERT_NE(end, std::string::npos) << *line;
  EXPECT_EQ(nlohmann::json::parse(rest.substr(0, end + 1)),
            (nlohmann::json{"--open", "Haus \xC3\xBC \"x\""}));
  EXPECT_FALSE(rest.substr(end + 2).empty()) << "the working folder";

  // Another data folder is another instance.
  Process other;
  ASSERT_TRUE(Process::start(win_test::program_dir() / "instance_probe.exe", {scope + "-other"}, other));
  EXPECT_EQ(other.read_line(20s), "first");

  // Once the first has gone, the next launch is the first again.
  first.kill();
  Process third;
  ASSERT_TRUE(Process::start(win_test::program_dir() / "instance_probe.exe", {scope}, third));
  EXPECT_EQ(third.read_line(20s), "first");
}

// Runs a program of the Linux machine Wine runs on (xdotool), and waits.
bool run_unix(const std::string& command_line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = wide_from_utf8(command_line);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  ::WaitForSingleObject(pi.hProcess, 10000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

TEST(Win32Shortcut, HotkeyPressedOnTheDisplayFiresPressedThenReleased) {
  win_backend::WindowsShortcuts shortcuts;
  std::vector<std::pair<platform::Hotkey, platform::ShortcutState>> events;
  shortcuts.set_handler([&](const platform::Hotkey& h, platform::ShortcutState s) { events.emplace_back(h, s); });
  const platform::Hotkey hotkey{true, true, false, false, "G"};
  ASSERT_TRUE(shortcuts.register_hotkey(hotkey).ok());

  // Wine sees keys only while one of its windows has the X focus (with no
  // window manager nothing else gives it one); on Windows hotkeys are global.
  win_modeller::Options options;
  options.title = L"Hotkey target";
  options.width = 400;
  options.height = 300;
  win_test::LocalModeller target(options);
  ASSERT_TRUE(run_unix("/usr/bin/xdotool search --sync --name \"Hotkey target\" windowfocus --sync key --delay 50 "
                       "ctrl+alt+g"))
      << "xdotool could not be started";
  ASSERT_TRUE(win_test::pump_until([&] { return events.size() >= 2; }, 10s)) << events.size() << " events";
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, hotkey);
  EXPECT_EQ(events[0].second, platform::ShortcutState::Pressed);
  EXPECT_EQ(events[1].second, platform::ShortcutState::Released);

  // Windows ties hotkeys to the thread of the window that takes them.
  Status elsewhere;
  std::thread([&] { elsewhere = shortcuts.register_hotkey(platform::Hotkey{true, true, false, false, "H"}); }).join();
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error_text(), "shortcuts are registered on the user-interface thread only");

  // Unregistered, the same keys do nothing.
  ASSERT_TRUE(shortcuts.unregister_all().ok());
  ASSERT_TRUE(run_unix("/usr/bin/xdotool search --name \"Hotkey target\" windowfocus --sync key ctrl+alt+g"));
  win_test::pump_until([] { return false; }, 500ms);
  EXPECT_EQ(events.size(), 2u);
}

TEST(Win32Shortcut, KeyNamesHaveVirtualKeys) {
  struct Case {
    const char* key;
    UINT vk;
  };
  const Case cases[] = {{"G", 'G'},           {"7", '7'},        {"F5", VK_F5},          {"F24", VK_F24},
                        {"Space", VK_SPACE},  {"PageDown", VK_NEXT}, {"ArrowUp", VK_UP}, {"Numpad5", VK_NUMPAD5},
                        {"NumpadAdd", VK_ADD}, {"Minus", VK_OEM_MINUS}, {"F25", 0},     {"Hyper", 0},
                        {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(win_backend::virtual_key_for(c.key), c.vk) << c.key;
  win_backend::WindowsShortcuts shortcuts;
  auto bad = shortcuts.register_hotkey(platform::Hotkey{true, false, false, false, "Hyper"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error_text(), "this key has no Windows key code");
}

// Whether the system tray lists the icon: modifying it works only then.
bool icon_present(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = win_backend::WindowsTray::ICON_ID;
  data.uFlags = NIF_TIP;
  std::wcscpy(data.szTip, L"probe");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

std::wstring menu_text(HMENU menu, UINT position) {
  wchar_t buffer[128] = {};
  ::GetMenuStringW(menu, position, buffer, 128, MF_BYPOSITION);
  return buffer;
}

TEST(Win32Tray, IconAndMenuComeAndGo) {
  platform::TrayConfig config;
  config.id = "kavelo";
  config.tooltip = "Kavelo \xE2\x80\x94 Ctrl+Alt+G captures the view you're working in";
  using Kind = platform::TrayItem::Kind;
  const auto item = [](Kind kind, const char* id, const char* text, bool checked = false) {
    platform::TrayItem i;
    i.kind = kind;
    i.id = id;
    i.text = text;
    i.checked = checked;
    return i;
  };
  config.menu = {item(Kind::Plain, "capture", "Capture view"), item(Kind::Plain, "show", "Open Kavelo"),
                 item(Kind::Check, "minibar", "Mini capture bar", true), item(Kind::Separator, "", ""),
                 item(Kind::Plain, "quit", "Quit Kavelo")};
  std::vector<std::string> chosen;
  std::vector<platform::TrayIconEvent> icon_events;
  {
    win_backend::WindowsTray tray;
    ASSERT_TRUE(tray.create(config, [&](std::string_view id) { chosen.emplace_back(id); },
                            [&](platform::TrayIconEvent e) { icon_events.push_back(e); })
                    .ok());
    HWND window = tray.window();
    EXPECT_TRUE(icon_present(window));

    HMENU menu = tray.menu();
    ASSERT_EQ(::GetMenuItemCount(menu), 5);
    EXPECT_EQ(menu_text(menu, 0), L"Capture view");
    EXPECT_EQ(menu_text(menu, 1), L"Open Kavelo");
    EXPECT_EQ(menu_text(menu, 2), L"Mini capture bar");
    EXPECT_EQ(menu_text(menu, 4), L"Quit Kavelo");
    EXPECT_EQ(::GetMenuState(menu, 2, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(::GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_NE(::GetMenuState(menu, 3, MF_BYPOSITION) & MF_SEPARATOR, 0u);

    // Clicks as the tray reports them: only the release of a left click
    // counts; choosing an item names it.
    const auto icon_message = [&](UINT event) {
      ::SendMessageW(window, win_backend::WindowsTray::CALLBACK_MESSAGE, MAKEWPARAM(10, 10),
                     MAKELPARAM(event, win_backend::WindowsTray::ICON_ID));
    };
    icon_message(WM_LBUTTONDOWN);
    icon_message(WM_LBUTTONUP);
    icon_message(WM_RBUTTONUP);
    EXPECT_EQ(icon_events, (std::vector<platform::TrayIconEvent>{platform::TrayIconEvent::Other,
                                                                 platform::TrayIconEvent::LeftClickUp,
                                                                 platform::TrayIconEvent::Other}));
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(menu, 4), 0), 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(menu, 2), 0), 0);
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "minibar"}));

    // The context-menu event opens the menu; it closes again without a choice.
    std::atomic<bool> opened{false};
    std::thread closer([&] {
      for (int i = 0; i < 300 && !opened; ++i) {
        HWND popup = ::FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && ::IsWindowVisible(popup)) opened = true;
        std::this_thread::sleep_for(10ms);
      }
      ::PostMessageW(window, WM_CANCELMODE, 0, 0);
      ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    icon_message(WM_CONTEXTMENU);
    closer.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(chosen.size(), 2u);

    // Explorer restarted: the tray is empty until the icon is added again.
    tray.remove();
    EXPECT_FALSE(icon_present(window));
    ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_present(window));
  }
  // Gone with the tray object; a new one can take its place.
  win_backend::WindowsTray again;
  ASSERT_TRUE(again.create(config, {}, {}).ok());
  EXPECT_TRUE(icon_present(again.window()));
}

// A tray host standing in for the shell's, reached as Wine's shell32 reaches
// one: the first window of the class "Shell_TrayWnd" gets every
// Shell_NotifyIcon call as WM_COPYDATA, the icon's window in wParam and the
// NIM_ code in dwData. Topmost, so that it comes before Wine's own host,
// which would drop the icons of a window once it is gone, and so hide an
// icon its program never removed. It lives on a thread of its own.
class StandInTrayHost {
 public:
  StandInTrayHost() {
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Shell_TrayWnd";
      ::RegisterClassW(&wc);
      window_ = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, wc.hInstance, nullptr);
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ::SetEvent(ready);
      MSG msg;
      while (window_ != nullptr && ::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    });
    ::WaitForSingleObject(ready, INFINITE);
    ::CloseHandle(ready);
  }
  ~StandInTrayHost() {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  bool found_first() const { return ::FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr) == window_; }
  // The windows whose icon is up now, and how many icons were ever added.
  std::set<HWND> icons() const {
    std::lock_guard lock(mutex_);
    return icons_;
  }
  int added() const {
    std::lock_guard lock(mutex_);
    return added_;
  }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<StandInTrayHost*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      const HWND owner = reinterpret_cast<HWND>(wp);
      std::lock_guard lock(self->mutex_);
      if (data->dwData == NIM_ADD) {
        if (!self->icons_.insert(owner).second) return FALSE;
        ++self->added_;
      } else if (data->dwData == NIM_DELETE) {
        return self->icons_.erase(owner) > 0;
      } else if (self->icons_.count(owner) == 0) {
        return FALSE;
      }
      return TRUE;
    }
    if (msg == WM_CLOSE) {
      ::DestroyWindow(hwnd);
      return 0;
    }
    if (msg == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }

  std::thread thread_;
  HWND window_ = nullptr;
  mutable std::mutex mutex_;
  std::set<HWND> icons_;
  int added_ = 0;
};

// kavelo.exe itself, beside the stand-in WebView2 loader: with its windows,
// tray icon, link and guard, but without pages. It shares this Wine
// session's data folder, so its hub.json is the program's own.
fs::path standin_program() { return kavelo::testing::path_from_env("KAVELO_STANDIN_PROGRAM"); }

fs::path hub_json() {
  win_backend::WindowsKnownFolders folders;
  return data_dir(&folders) / "hub.json";
}

// The visible message box of process `pid`, if one is up.
HWND message_box_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        wchar_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        if (owner != s->pid || std::wcscmp(cls, L"#32770") != 0 || !::IsWindowVisible(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits for the message box of `pid` and closes it as a user would; its text.
std::optional<std::string> answer_message_box(DWORD pid, std::chrono::milliseconds timeout) {
  HWND box = nullptr;
  if (!win_test::pump_until([&] { return (box = message_box_of(pid)) != nullptr; }, timeout)) return std::nullopt;
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the box's text, as Wine numbers it
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return utf8_from_wide(text);
}

// A window of class `cls` that belongs to process `pid`; with `message_only`
// among the message-only windows.
HWND window_of(DWORD pid, const wchar_t* cls, bool message_only) {
  HWND w = nullptr;
  while ((w = ::FindWindowExW(message_only ? HWND_MESSAGE : nullptr, w, cls, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

// Every way out of the running program takes its tray icon and hub.json
// with it: the tray's quit item, the installer's request to quit, and a web
// view that fails once the program is up.
TEST(Win32Program, EveryWayOutTakesTheTrayIconAndTheHubFileAway) {
  struct Case {
    const char* name;
    bool web_view_fails;
    DWORD code;
  };
  const Case cases[] = {{"Quit Kavelo", false, 0}, {"the installer's quit request", false, 0},
                        {"the web view fails after start-up", true, 1}};
  StandInTrayHost host;
  ASSERT_TRUE(host.found_first()) << "the stand-in tray host is not the one Shell_NotifyIcon reaches";
  const std::wstring event_name = L"KaveloStandInFail-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE fail = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(fail, nullptr);
  const fs::path hub = hub_json();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::ResetEvent(fail);
    ::SetEnvironmentVariableW(L"KAVELO_STANDIN_FAIL_EVENT", c.web_view_fails ? event_name.c_str() : nullptr);
    ::SetEnvironmentVariableW(L"KAVELO_TEST_HOOKS", L"1");
    Process kavelo;
    ASSERT_TRUE(Process::start(standin_program(), {}, kavelo));
    const int added_before = host.added();
    ASSERT_TRUE(win_test::pump_until([&] { return host.added() > added_before && fs::exists(hub); }, 60s))
        << "the program did not come up with its icon and hub.json";
    ASSERT_EQ(host.icons().size(), 1u);

    if (c.web_view_fails) {
      ::SetEvent(fail);
      auto text = answer_message_box(kavelo.pid(), 30s);
      ASSERT_TRUE(text) << "no message that the web view failed";
      EXPECT_NE(text->find("Kavelo could not start its web view"), std::string::npos) << *text;
    } else if (std::string(c.name) == "Quit Kavelo") {
      Process quit;
      ASSERT_TRUE(Process::start(standin_program(), {"--tray-item", "quit"}, quit));
      EXPECT_EQ(quit.wait(30s), 0u);
    } else {
      HWND guard = window_of(kavelo.pid(), win_backend::SINGLE_INSTANCE_CLASS, true);
      ASSERT_NE(guard, nullptr);
      ::SendMessageW(guard, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(kavelo.wait(30s), c.code);
    EXPECT_TRUE(host.icons().empty()) << "the icon outlived the program";
    EXPECT_FALSE(fs::exists(hub)) << "hub.json outlived the program";
  }
  ::SetEnvironmentVariableW(L"KAVELO_STANDIN_FAIL_EVENT", nullptr);
  ::SetEnvironmentVariableW(L"KAVELO_TEST_HOOKS", nullptr);
  ::CloseHandle(fail);
}

// While another instance holds the guard and never answers, a second launch
// says so and ends: no second icon, no second link over hub.json.
TEST(Win32Program, ASecondLaunchNeverStartsBesideAnUnansweringInstance) {
  StandInTrayHost host;
  ASSERT_TRUE(host.found_first());
  win_backend::WindowsKnownFolders folders;
  Process hung;
  ASSERT_TRUE(Process::start(win_test::program_dir() / "instance_probe.exe",
                             {path_to_utf8(data_dir(&folders)), "--hang"}, hung));
  ASSERT_EQ(hung.read_line(20s), "first");
  const fs::path hub = hub_json();
  std::error_code ec;
  fs::remove(hub, ec);

  Process second;
  ASSERT_TRUE(Process::start(standin_program(), {}, second));
  auto text = answer_message_box(second.pid(), 60s);
  ASSERT_TRUE(text) << "the second launch said nothing";
  EXPECT_EQ(*text, "Kavelo is already running but does not answer. End it in Task Manager, then start Kavelo again.");
  EXPECT_EQ(second.wait(30s), 1u);
  EXPECT_EQ(host.added(), 0) << "the second launch added a tray icon";
  EXPECT_FALSE(fs::exists(hub)) << "the second launch started a link";
}

// The file dialog this process shows, once it is up.
HWND wait_for_dialog() {
  HWND found = nullptr;
  for (int i = 0; i < 400 && found == nullptr; ++i) {
    std::this_thread::sleep_for(25ms);
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          DWORD pid = 0;
          ::GetWindowThreadProcessId(w, &pid);
          wchar_t cls[16] = {};
          ::GetClassNameW(w, cls, 16);
          if (pid != ::GetCurrentProcessId() || std::wcscmp(cls, L"#32770") != 0 || !::IsWindowVisible(w)) {
            return TRUE;
          }
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
  }
  return found;
}

std::wstring control_text(HWND dialog, int id) {
  wchar_t buffer[512] = {};
  ::GetDlgItemTextW(dialog, id, buffer, 512);
  return buffer;
}

// The dialog's file-name field and its buttons (as Wine's dialog numbers them).
constexpr int FILE_NAME_FIELD = 1152;
constexpr int FILE_TYPE_LIST = 1136;

TEST(Win32Dialogs, OpenAndSaveAnswerWithTheChosenPathOrNothing) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / ("kavelo-dialogs-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path picture = dir / L"H\u00e4user.png";
  std::ofstream(picture) << "x";
  win_backend::WindowsDialogs dialogs;
  const std::vector<platform::FileFilter> images{{"Images", {"jpg", "jpeg", "png", "webp"}}};
  EXPECT_EQ(win_backend::filter_pattern(images[0]), L"*.jpg;*.jpeg;*.png;*.webp");

  {
    std::vector<fs::path> opened;
    std::thread caller([&] { opened = dialogs.open_files("", images); });
    HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(control_text(dialog, FILE_TYPE_LIST).rfind(L"Images", 0), 0u);
    ::SetDlgItemTextW(dialog, FILE_NAME_FIELD, picture.wstring().c_str());
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    caller.join();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(fs::equivalent(opened[0], picture)) << opened[0];
  }
  {
    std::vector<fs::path> opened{"not yet"};
    std::thread caller([&] { opened = dialogs.open_files("", images); });
    HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    caller.join();
    EXPECT_TRUE(opened.empty());
  }
  {
    std::optional<fs::path> saved;
    std::thread caller([&] { saved = dialogs.save_file("", "render-1.png", {}); });
    HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(control_text(dialog, FILE_NAME_FIELD), L"render-1.png");
    const fs::path target = dir / L"render-1.png";
    ::SetDlgItemTextW(dialog, FILE_NAME_FIELD, target.wstring().c_str());
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    caller.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->filename(), L"render-1.png");
    EXPECT_EQ(fs::weakly_canonical(saved->parent_path()), fs::weakly_canonical(dir));
  }
  {
    std::optional<fs::path> saved = fs::path("not yet");
    std::thread caller([&] { saved = dialogs.save_file("", "render-1.png", {}); });
    HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    caller.join();
    EXPECT_EQ(saved, std::nullopt);
  }
  fs::remove_all(dir);
}

TEST(Win32UrlOpener, RefusesAnythingButWebAddresses) {
  win_backend::WindowsUrlOpener opener;
  for (const char* url : {"mailto:someone@example.com", "file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe",
                          "javascript:alert(1)", "", "https:/missing-slash"}) {
    auto r = opener.open(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error_text(), "Only web addresses can be opened.");
  }
  EXPECT_EQ(win_backend::shell_safe_url("https://example.com/a?b=c&d=%20#top"),
            "https://example.com/a?b=c&d=%20#top");
  EXPECT_EQ(win_backend::shell_safe_url("https://x.test/a b\" --flag"), "https://x.test/a%20b%22%20--flag");
  EXPECT_EQ(win_backend::shell_safe_url("https://x.test/\xC3\xBC|^`{}<>\\'"),
            "https://x.test/%C3%BC%7C%5E%60%7B%7D%3C%3E%5C%27");
}

}  // namespace
}  // namespace kavelo
