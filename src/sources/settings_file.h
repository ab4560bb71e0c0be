#pragma once
// The settings record's written forms and settings.json: the file (two-space
// indent), the compact JSON of replies and events, the JSON value the
// settings command merges a patch into, and their readers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/records.h"
#include "base/result.h"
#include "base/settings.h"

namespace kavelo {

class OrderedFileWriter;

namespace platform {
class AppHandle;
class KnownFolders;
}  // namespace platform

// The aspect ratios the program offers; any other stored or patched value is
// replaced.
inline constexpr std::array<std::string_view, 5> ALLOWED_ASPECTS = {"16:9", "3:2", "4:3", "1:1",
                                                                    "9:16"};
// The output long edge accepted at start-up, in pixels (inclusive).
struct LongEdgeRange {
  std::uint32_t min;
  std::uint32_t max;
};
inline constexpr LongEdgeRange LONG_EDGE_RANGE{1024, 4096};

// Exact, case-sensitive comparison with ALLOWED_ASPECTS.
bool is_allowed_aspect(std::string_view aspect);

// Record readers: an object (missing keys keep their defaults) or an array
// of the fields in declared order (which may stop early).
Status read_into(const records::Node& node, Insets& out);
Status read_into(const records::Node& node, Settings& out);
void write_value(records::JsonWriter& w, const Insets& insets);
void write_value(records::JsonWriter& w, const Settings& settings);

Result<Settings> settings_from_text(std::string_view text);
Result<Settings> settings_from_value(const nlohmann::json& value);

// All 18 keys; floats widened exactly, non-finite ones as null.
nlohmann::json settings_to_value(const Settings& settings);
// Compact text: the reply of several commands and the settings-changed payload.
std::string settings_json(const Settings& settings);
// The file form. A hand-set frame with a non-finite inset is left out: its
// null would make the whole file unreadable at the next start.
std::string settings_file_text(const Settings& settings);

// settings.json in the data folder (empty when there is no data folder).
std::filesystem::path settings_path(const platform::KnownFolders* folders);
// Replaces settings.json whole and atomically, now.
Status save_settings(const platform::KnownFolders* folders, const Settings& settings);
// Hands settings.json's new text to `writer`; written soon, off this thread.
// Callers hold the lock of the settings given, which keeps saves in order.
void queue_settings_save(OrderedFileWriter& writer, const platform::KnownFolders* folders, const Settings& settings);
// The start-up read: the defaults when the file is missing or unreadable,
// otherwise the stored record with longEdge clamped into LONG_EDGE_RANGE and
// an aspect outside ALLOWED_ASPECTS replaced by "16:9". Writes nothing.
Settings load_settings(const platform::KnownFolders* folders);

// settings-changed with the whole settings; a null handle does nothing.
void emit_settings_changed(platform::AppHandle* app, const Settings& settings);

}  // namespace kavelo
