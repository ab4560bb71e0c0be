#pragma once
// Diagnostics: lines on standard error beginning "[kavelo] ". Never user-facing,
// never carrying a secret.
#include <string_view>

namespace kavelo {

void log_line(std::string_view text);

}  // namespace kavelo
