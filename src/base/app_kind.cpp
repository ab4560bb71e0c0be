#include "base/app_kind.h"

#include <array>
#include <cstddef>

namespace kavelo {
namespace {

struct KindNames {
  std::string_view key;
  std::string_view label;
};

constexpr std::array<KindNames, 6> KIND_NAMES = {{
    {"rhino", "Rhino"},
    {"sketchup", "SketchUp"},
    {"revit", "Revit"},
    {"3dsmax", "3ds Max"},
    {"blender", "Blender"},
    {"other", "App"},
}};

}  // namespace

std::string_view app_kind_key(AppKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)].key; }
std::string_view app_kind_label(AppKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)].label; }

AppKind app_kind_from_id(std::string_view id) {
  if (id == "rhino") return AppKind::rhino;
  if (id == "sketchup") return AppKind::sketchup;
  if (id == "revit") return AppKind::revit;
  if (id == "3dsmax" || id == "max") return AppKind::max3ds;
  if (id == "blender") return AppKind::blender;
  return AppKind::other;
}

}  // namespace kavelo
