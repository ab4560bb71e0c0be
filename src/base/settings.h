#pragma once
// The user's settings record: one instance in the application state, kept in
// settings.json.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavelo {

// A hand-set viewport frame: distances in device-independent pixels measured
// inward from the edges of the window's client area.
struct Insets {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  bool operator==(const Insets&) const = default;
};

struct Settings {
  std::string aspect = "16:9";
  std::uint32_t longEdge = 2048;
  bool hideGrid = true;
  bool renderAfterCapture = false;
  std::string hotkey = "Ctrl+Alt+G";
  bool miniBar = true;
  std::string resolution = "2k";
  std::uint8_t options = 1;
  bool keepGeometry = true;
  bool applyStyle = true;
  std::optional<std::string> projectId;
  std::optional<std::string> projectName;
  std::optional<std::string> roomId;
  std::optional<std::string> roomName;
  std::string prompt;
  std::string theme = "night";
  std::unordered_map<std::string, Insets> taught;
  std::unordered_map<std::string, std::string> projectAspects;
  bool operator==(const Settings&) const = default;
};

inline Settings default_settings() { return Settings{}; }
inline Settings clone_settings(const Settings& s) { return s; }

}  // namespace kavelo
