#include "app/commands/settings_command.h"

#include <mutex>

#include "app/setup.h"
#include "app/state_files.h"
#include "app/windows.h"
#include "sources/settings_file.h"

namespace kavelo {

Result<Settings> merge_settings_patch(const Settings& old, const nlohmann::json& patch) {
  nlohmann::json value = settings_to_value(old);
  // Shallow: a patched map replaces the whole map. Anything but an object
  // changes nothing.
  if (patch.is_object()) {
    for (const auto& [key, v] : patch.items()) value[key] = v;
  }
  auto read = settings_from_value(value);
  if (!read) return read.error();
  Settings fresh = std::move(read).value();

  if (!is_allowed_aspect(fresh.aspect)) fresh.aspect = old.aspect;

  if (fresh.projectId == old.projectId) {
    if (fresh.projectId && fresh.aspect != old.aspect) fresh.projectAspects[*fresh.projectId] = fresh.aspect;
  } else if (fresh.projectId) {
    // The remembered aspect comes from the file or a patch as well: it gets
    // the same check as any other.
    auto it = fresh.projectAspects.find(*fresh.projectId);
    if (it != fresh.projectAspects.end() && is_allowed_aspect(it->second)) fresh.aspect = it->second;
  }
  return fresh;
}

Reply set_settings(AppState& state, const nlohmann::json& patch) {
  Settings old;
  Settings fresh;
  {
    std::lock_guard lock(state.settings_mutex);
    old = clone_settings(state.settings);
    auto merged = merge_settings_patch(old, patch);
    if (!merged) return merged.error();
    fresh = std::move(merged).value();
    state.settings = fresh;
    save_settings_locked(state);
  }

  if (fresh.hotkey != old.hotkey) {
    Status registered = register_hotkey(state, fresh.hotkey, old.hotkey);
    if (!registered) {
      // The old shortcut is still the registered one: the settings name it
      // again, unless another writer changed the shortcut meanwhile.
      std::lock_guard lock(state.settings_mutex);
      if (state.settings.hotkey == fresh.hotkey) {
        state.settings.hotkey = old.hotkey;
        save_settings_locked(state);
      }
      return registered.error();
    }
  }
  if (fresh.miniBar != old.miniBar) set_minibar_visible(state, fresh.miniBar);
  emit_settings_changed(state, fresh);
  return settings_json(fresh);
}

}  // namespace kavelo
