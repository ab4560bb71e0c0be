#include "app/hotkey.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace kavelo {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys beside letters, digits and F-keys: the canonical name first,
// then other spellings accepted for it.
const std::vector<std::vector<std::string_view>> NAMED_KEYS = {
    {"Space", " "},
    {"Enter", "Return"},
    {"Tab"},
    {"Escape", "Esc"},
    {"Backspace"},
    {"Delete", "Del"},
    {"Insert", "Ins"},
    {"Home"},
    {"End"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"PrintScreen"},
    {"Pause"},
    {"ScrollLock"},
    {"CapsLock"},
    {"NumLock"},
    {"ContextMenu"},
    {"NumpadAdd"},
    {"NumpadSubtract"},
    {"NumpadMultiply"},
    {"NumpadDivide"},
    {"NumpadDecimal"},
    {"NumpadEnter"},
    {"Minus"},
    {"Equal"},
    {"BracketLeft"},
    {"BracketRight"},
    {"Backslash"},
    {"Semicolon"},
    {"Quote"},
    {"Backquote"},
    {"Comma"},
    {"Period"},
    {"Slash"},
};

constexpr std::string_view PUNCTUATION = "-=[]\\;',./`+*";

std::optional<std::string> canonical_key(std::string_view token) {
  if (token.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(token);
    if (PUNCTUATION.find(token[0]) != std::string_view::npos) return std::string(token);
  }
  std::string l = lower(token);
  // "KeyG" and "Digit5", as a page may send physical key codes.
  if (l.size() == 4 && l.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(l[3]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(l[3]))));
  }
  if (l.size() == 6 && l.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(l[5]))) {
    return std::string(1, l[5]);
  }
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' &&
      std::all_of(l.begin() + 1, l.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int n = std::stoi(l.substr(1));
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
  }
  if (l.size() == 7 && l.rfind("numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(l[6]))) {
    return fmt::format("Numpad{}", l[6]);
  }
  for (const auto& names : NAMED_KEYS) {
    for (auto n : names) {
      if (n == token || (n.size() > 1 && lower(n) == l)) return std::string(names.front());
    }
  }
  return std::nullopt;
}

}  // namespace

Result<platform::Hotkey> parse_hotkey(std::string_view text) {
  // Split on "+"; a "+" right after a separator (or at the start) is the key "+".
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && !current.empty()) {
      tokens.push_back(current);
      current.clear();
    } else if (c == '+' && (i + 1 == text.size() || text[i + 1] == '+')) {
      current.assign(1, '+');
    } else if (c == '+') {
      return make_error(fmt::format("an empty part in {}", text));
    } else {
      current += c;
    }
  }
  if (text.empty()) return make_error("the shortcut is empty");
  if (text.back() == '+' && current != "+") return make_error("no key after the last +");
  tokens.push_back(current);

  platform::Hotkey hk;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    std::string l = lower(t);
    bool last = i + 1 == tokens.size();
    bool* mod = nullptr;
    if (l == "ctrl" || l == "control" || l == "cmdorctrl" || l == "commandorcontrol") mod = &hk.ctrl;
    else if (l == "alt" || l == "option") mod = &hk.alt;
    else if (l == "shift") mod = &hk.shift;
    else if (l == "super" || l == "meta" || l == "win" || l == "cmd" || l == "command") mod = &hk.super;
    if (mod) {
      if (last) return make_error(fmt::format("no key after the modifiers in {}", text));
      if (*mod) return make_error(fmt::format("{} is given twice", t));
      *mod = true;
      continue;
    }
    if (!last) return make_error(fmt::format("{} is not a modifier (Ctrl, Alt, Shift or Super)", t));
    auto key = canonical_key(t);
    if (!key) return make_error(fmt::format("unknown key {}", t));
    hk.key = *key;
  }
  return hk;
}

std::string hotkey_text(const platform::Hotkey& hk) {
  std::string s;
  if (hk.ctrl) s += "Ctrl+";
  if (hk.alt) s += "Alt+";
  if (hk.shift) s += "Shift+";
  if (hk.super) s += "Super+";
  return s + hk.key;
}

}  // namespace kavelo
