#pragma once
// The modelling programs the program knows by name: the key that app fields,
// link keys and taught-frame keys carry, and the label shown.
#include <cstdint>
#include <string_view>

namespace kavelo {

enum class AppKind : std::uint8_t { rhino, sketchup, revit, max3ds, blender, other };

// The key carried by app fields, link keys and taught-frame keys.
std::string_view app_kind_key(AppKind kind);
// The display label ("App" for other programs).
std::string_view app_kind_label(AppKind kind);

// By the host name a connector gives.
AppKind app_kind_from_id(std::string_view id);

}  // namespace kavelo
