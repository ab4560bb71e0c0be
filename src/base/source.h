#pragma once
// One captured or imported image the user can render, and the capture result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace kavelo {

struct Source {
  std::string id;
  std::string path;
  std::string thumb;
  std::string app;
  std::string appLabel;
  std::optional<std::string> view;
  std::optional<std::string> document;
  std::string method;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string aspect;
  std::uint64_t createdAt = 0;
  std::optional<std::string> uploadedUrl;
  std::optional<std::string> savedToRoom;
  std::optional<std::string> windowImage;
  std::optional<Rect> detected;
  std::optional<Rect> client;
  std::optional<std::uint32_t> dpi;
  std::optional<float> imageScale;
  bool operator==(const Source&) const = default;
};

inline constexpr std::size_t MAX_SOURCES = 5;

struct CaptureResult {
  std::vector<Source> sources;
  std::optional<std::string> note;
};

}  // namespace kavelo
