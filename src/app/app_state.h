#pragma once
// The one application state shared by every command, callback and thread.
//
// Lock order wherever locks nest: the link's waiters table, then settings,
// then sources, then the tracker state, then the link's live table.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ordered_file_writer.h"
#include "base/set_once.h"
#include "base/settings.h"
#include "base/source.h"

namespace kavelo {

struct TrackerState;  // capture/tracker.h
class ApiClient;      // api/api_client.h
struct Link;          // hub/link.h
class Runtime;        // app/runtime.h

namespace platform {
class AppHandle;
class KnownFolders;
class WindowSystem;
class ScreenGrabber;
class Dialogs;
class UrlOpener;
class CredentialStore;
class WindowShell;
class ShortcutService;
class Tray;
}  // namespace platform

// Non-owning handles to the platform services, set once at start-up (or by a
// test) and alive as long as the state. Any may be null where a build or a
// test does not provide it; code that needs one checks.
struct Platform {
  platform::AppHandle* app = nullptr;
  const platform::KnownFolders* folders = nullptr;
  platform::WindowSystem* windows = nullptr;
  platform::ScreenGrabber* grabber = nullptr;
  platform::Dialogs* dialogs = nullptr;
  platform::UrlOpener* urls = nullptr;
  platform::CredentialStore* credentials = nullptr;
  platform::WindowShell* shell = nullptr;
  platform::ShortcutService* shortcuts = nullptr;
  platform::Tray* tray = nullptr;
};

struct AppState {
  AppState() = default;
  // Saves settings.json and sources.json with `write_file` in place of the
  // atomic write (tests hold up or watch the saves with it).
  explicit AppState(const OrderedFileWriter::Write& write_file)
      : settings_writer(write_file), sources_writer(write_file) {}

  std::shared_ptr<TrackerState> tracker;
  std::shared_ptr<ApiClient> api;

  std::mutex settings_mutex;
  Settings settings;

  std::mutex sources_mutex;
  std::vector<Source> sources;  // newest first

  // settings.json and sources.json, written off the calling thread in the
  // order of the changes; handed their content under the matching lock.
  OrderedFileWriter settings_writer;
  OrderedFileWriter sources_writer;

  SetOnce<Link> link;  // absent until the link has started
  // The ports the link may bind, first free one wins; 0 and 0 let the
  // system choose (tests).
  std::uint16_t link_first_port = 47816;
  std::uint16_t link_last_port = 47839;
  std::atomic<bool> capturing{false};

  Platform platform;
  Runtime* runtime = nullptr;  // async commands and background work; set at start-up
};

// Waits until the settings and sources saves handed over so far are written.
inline void flush_saves(AppState& state) {
  state.settings_writer.flush();
  state.sources_writer.flush();
}

}  // namespace kavelo
