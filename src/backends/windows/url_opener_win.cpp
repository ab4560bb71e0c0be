/*
 * Opens a web address in the default browser. The scheme is checked case-insensitively for http or
 * https, unsafe bytes are percent-encoded, and the text is widened and handed to ShellExecuteW.
 */
#include "backends/windows/url_opener_win.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "base/win_text.h"

namespace kavelo::win_backend {
namespace {

bool starts_with_ascii_nocase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string shell_safe_url(const std::string& url) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<std::uint8_t>(ch);
    const bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
                        c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (!unsafe) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    // Each unsafe byte becomes three characters, high nibble first, so a space (0x20) becomes
    // "%20".
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 0x0F]);
  }
  return out;
}

Status WindowsUrlOpener::open(const std::string& url) {
  // Only web addresses: other schemes would start arbitrary handlers.
  if (!starts_with_ascii_nocase(url, "https://") && !starts_with_ascii_nocase(url, "http://")) {
    return make_error("Only web addresses can be opened.");
  }
  const std::wstring address = wide_from_utf8(shell_safe_url(url));
  const auto result = reinterpret_cast<std::intptr_t>(
      ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; a value of 32 or less is an error code.
  if (result <= 32) {
    return make_error("Couldn't open the browser: " + windows_error_text(static_cast<unsigned long>(::GetLastError())));
  }
  return {};
}

}  // namespace kavelo::win_backend
