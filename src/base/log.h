#pragma once
// Diagnostics: lines on standard error beginning "[kavelo] ". Never user-facing,
// never carrying a secret.
#include <string_view>

namespace kavelo {

void log_line(std::string_view text);

// With KAVELO_TRACE=1 in the environment: a line naming a step of the
// program's start or of a capture with the milliseconds since the process
// started.
void trace_step(std::string_view step);

}  // namespace kavelo
