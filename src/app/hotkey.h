#pragma once
// The shortcut text grammar: modifier names and one key joined by "+", as in
// "Ctrl+Alt+G". Names are matched without regard to case; modifiers may come
// in any order.
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shortcut.h"

namespace kavelo {

// The error is the reason alone, e.g. "no key after the modifiers".
Result<platform::Hotkey> parse_hotkey(std::string_view text);

// The canonical text: "Ctrl+Alt+Shift+Super+<key>" with the modifiers present.
std::string hotkey_text(const platform::Hotkey& hotkey);

}  // namespace kavelo
