#include "app/commands/state_commands.h"

#include <chrono>
#include <mutex>
#include <type_traits>
#include <variant>

#include "api/api_client.h"
#include "app/commands/command_json.h"
#include "app/commands/target_commands.h"
#include "base/records.h"
#include "base/source_json.h"
#include "capture/tracker.h"
#include "sources/settings_file.h"

namespace kavelo {

namespace {

std::optional<Target> pick_now(AppState& state) {
  if (!state.tracker || state.platform.windows == nullptr) return std::nullopt;
  return pick_target(*state.tracker, *state.platform.windows);
}

std::optional<WindowId> pinned_now(AppState& state) {
  return state.tracker ? is_pinned(*state.tracker) : std::nullopt;
}

nlohmann::json optional_text(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nullptr; }

nlohmann::json target_json(const TargetInfo& info) {
  return {{"app", info.app},
          {"document", optional_text(info.document)},
          {"hwnd", info.hwnd},
          {"label", info.label},
          {"title", info.title}};
}

nlohmann::json connector_json(const LiveConnector& c) {
  return {{"app", c.app},
          {"document", optional_text(c.document)},
          {"hostVersion", optional_text(c.hostVersion)},
          {"pid", c.pid},
          {"version", c.version},
          {"view", optional_text(c.view)}};
}

}  // namespace

SignInLook look_at_sign_in(const AppState& state) {
  if (!state.api) return {};
  // One copy of the sign-in answers both questions, so they cannot disagree.
  const auto creds = state.api->creds();
  if (!creds) return {};
  const bool apikey = std::holds_alternative<api::ApikeyCreds>(*creds);
  return {true, std::string(apikey ? "apikey" : "oauth")};
}

std::vector<LiveConnector> collect_live_connectors(Link& link) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<LiveConnector> out;
  std::lock_guard lock(link.live_mutex);
  for (const auto& [key, c] : link.live) {
    if (is_live(c, now)) out.push_back(c);
  }
  return out;
}

Reply app_state(AppState& state) {
  const SignInLook sign_in = look_at_sign_in(state);

  Settings settings;
  std::vector<Source> sources;
  std::optional<TargetInfo> target;
  std::optional<WindowId> pinned;
  std::vector<LiveConnector> live;
  {
    // Settings, then sources, then the tracker, then the link's live table.
    std::lock_guard settings_lock(state.settings_mutex);
    settings = clone_settings(state.settings);
    std::lock_guard sources_lock(state.sources_mutex);
    sources = state.sources;
    if (auto t = pick_now(state)) target = label_target(*t);
    pinned = pinned_now(state);
    if (auto link = state.link.get()) live = collect_live_connectors(*link);
  }

  records::JsonWriter w;
  w.begin_object();
  w.key("version");
  w.string(KAVELO_VERSION);
  w.key("signedIn");
  w.boolean(sign_in.signed_in);
  w.key("authKind");
  records::write_value(w, sign_in.kind);
  w.key("settings");
  w.raw(settings_json(settings));
  w.key("sources");
  w.raw(sources_json(sources));
  w.key("target");
  if (target) {
    w.raw(ordered_json_text(target_info_json(*target)));
  } else {
    w.null();
  }
  w.key("pinned");
  records::write_value(w, pinned);
  w.key("liveConnectors");
  w.begin_array();
  for (const auto& c : live) w.raw(ordered_json_text(live_connector_json(c)));
  w.end_array();
  w.end_object();
  return w.take();
}

Reply current_target(AppState& state) {
  const std::optional<Target> target = pick_now(state);

  std::optional<LiveConnector> connector;
  if (target) {
    if (auto link = state.link.get()) {
      const std::string app(app_kind_key(target->kind));
      connector = find_live_connector(*link, app, target->pid);
      // Without one in that very process, the program's most recent one.
      if (!connector) connector = find_live_connector(*link, app, 0);
    }
  }

  nlohmann::json reply = nlohmann::json::object();
  reply["target"] = target ? target_json(label_target(*target)) : nlohmann::json(nullptr);
  reply["connector"] = connector ? connector_json(*connector) : nlohmann::json(nullptr);
  const auto pinned = pinned_now(state);
  reply["pinned"] = pinned ? nlohmann::json(*pinned) : nlohmann::json(nullptr);
  return records::dump_free(reply);
}

}  // namespace kavelo
