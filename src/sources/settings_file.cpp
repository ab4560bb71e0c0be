#include "sources/settings_file.h"

#include <algorithm>
#include <cmath>

#include "base/atomic_file.h"
#include "base/ordered_file_writer.h"
#include "platform/app_handle.h"
#include "sources/data_dir.h"

namespace kavelo {

using records::Field;
using records::field;
using records::Presence;

namespace {

constexpr auto D = Presence::Defaulted;
constexpr auto R = Presence::Required;

constexpr std::array<Field<Insets>, 4> INSETS_FIELDS{{
    field<&Insets::left>("left", R),
    field<&Insets::top>("top", R),
    field<&Insets::right>("right", R),
    field<&Insets::bottom>("bottom", R),
}};

}  // namespace

Status read_into(const records::Node& node, Insets& out) {
  auto read = records::read_record(node, INSETS_FIELDS, "a frame record");
  if (!read) return read.error();
  out = *read;
  return {};
}

void write_value(records::JsonWriter& w, const Insets& insets) {
  records::write_record(w, insets, INSETS_FIELDS);
}

namespace {

constexpr std::array<Field<Settings>, 18> SETTINGS_FIELDS{{
    field<&Settings::aspect>("aspect", D),
    field<&Settings::longEdge>("longEdge", D),
    field<&Settings::hideGrid>("hideGrid", D),
    field<&Settings::renderAfterCapture>("renderAfterCapture", D),
    field<&Settings::hotkey>("hotkey", D),
    field<&Settings::miniBar>("miniBar", D),
    field<&Settings::resolution>("resolution", D),
    field<&Settings::options>("options", D),
    field<&Settings::keepGeometry>("keepGeometry", D),
    field<&Settings::applyStyle>("applyStyle", D),
    field<&Settings::projectId>("projectId", D),
    field<&Settings::projectName>("projectName", D),
    field<&Settings::roomId>("roomId", D),
    field<&Settings::roomName>("roomName", D),
    field<&Settings::prompt>("prompt", D),
    field<&Settings::theme>("theme", D),
    field<&Settings::taught>("taught", D),
    field<&Settings::projectAspects>("projectAspects", D),
}};

constexpr std::string_view SETTINGS_WHAT = "the settings record";

bool finite(const Insets& i) {
  return std::isfinite(i.left) && std::isfinite(i.top) && std::isfinite(i.right) &&
         std::isfinite(i.bottom);
}

nlohmann::json float_value(float f) {
  return std::isfinite(f) ? nlohmann::json(static_cast<double>(f)) : nlohmann::json(nullptr);
}

nlohmann::json optional_value(const std::optional<std::string>& s) {
  return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}

}  // namespace

bool is_allowed_aspect(std::string_view aspect) {
  return std::find(ALLOWED_ASPECTS.begin(), ALLOWED_ASPECTS.end(), aspect) !=
         ALLOWED_ASPECTS.end();
}

Status read_into(const records::Node& node, Settings& out) {
  Settings read = default_settings();
  if (auto st = records::read_fields(node, read, SETTINGS_FIELDS, SETTINGS_WHAT); !st) return st;
  out = std::move(read);
  return {};
}

void write_value(records::JsonWriter& w, const Settings& settings) {
  records::write_record(w, settings, SETTINGS_FIELDS);
}

Result<Settings> settings_from_text(std::string_view text) {
  auto node = records::parse(text);
  if (!node) return node.error();
  return records::read<Settings>(*node);
}

Result<Settings> settings_from_value(const nlohmann::json& value) {
  auto node = records::from_value(value);
  if (!node) return node.error();
  return records::read<Settings>(*node);
}

nlohmann::json settings_to_value(const Settings& s) {
  nlohmann::json taught = nlohmann::json::object();
  for (const auto& [key, i] : s.taught) {
    if (!finite(i)) continue;  // unreadable back; the frame is as good as forgotten
    taught[key] = {{"left", float_value(i.left)},
                   {"top", float_value(i.top)},
                   {"right", float_value(i.right)},
                   {"bottom", float_value(i.bottom)}};
  }
  nlohmann::json aspects = nlohmann::json::object();
  for (const auto& [key, value] : s.projectAspects) aspects[key] = value;
  return {
      {"aspect", s.aspect},
      {"longEdge", s.longEdge},
      {"hideGrid", s.hideGrid},
      {"renderAfterCapture", s.renderAfterCapture},
      {"hotkey", s.hotkey},
      {"miniBar", s.miniBar},
      {"resolution", s.resolution},
      {"options", s.options},
      {"keepGeometry", s.keepGeometry},
      {"applyStyle", s.applyStyle},
      {"projectId", optional_value(s.projectId)},
      {"projectName", optional_value(s.projectName)},
      {"roomId", optional_value(s.roomId)},
      {"roomName", optional_value(s.roomName)},
      {"prompt", s.prompt},
      {"theme", s.theme},
      {"taught", std::move(taught)},
      {"projectAspects", std::move(aspects)},
  };
}

std::string settings_json(const Settings& settings) {
  records::JsonWriter w;
  write_value(w, settings);
  return w.take();
}

std::string settings_file_text(const Settings& settings) {
  records::JsonWriter w(records::JsonWriter::Style::Indented);
  if (std::all_of(settings.taught.begin(), settings.taught.end(),
                  [](const auto& e) { return finite(e.second); })) {
    write_value(w, settings);
  } else {
    Settings repaired = settings;
    std::erase_if(repaired.taught, [](const auto& e) { return !finite(e.second); });
    write_value(w, repaired);
  }
  return w.take();
}

std::filesystem::path settings_path(const platform::KnownFolders* folders) {
  return data_file(folders, "settings.json");
}

Status save_settings(const platform::KnownFolders* folders, const Settings& settings) {
  return write_file_atomic(settings_path(folders), settings_file_text(settings));
}

void queue_settings_save(OrderedFileWriter& writer, const platform::KnownFolders* folders, const Settings& settings) {
  writer.save(settings_path(folders), settings_file_text(settings));
}

Settings load_settings(const platform::KnownFolders* folders) {
  const auto path = settings_path(folders);
  if (path.empty()) return default_settings();
  auto bytes = read_file(path);
  if (!bytes) return default_settings();
  auto read = settings_from_text(*bytes);
  if (!read) return default_settings();
  Settings s = std::move(read).value();
  s.longEdge = std::clamp(s.longEdge, LONG_EDGE_RANGE.min, LONG_EDGE_RANGE.max);
  if (!is_allowed_aspect(s.aspect)) s.aspect = "16:9";
  return s;
}

void emit_settings_changed(platform::AppHandle* app, const Settings& settings) {
  if (app != nullptr) app->emit("settings-changed", settings_json(settings));
}

}  // namespace kavelo
