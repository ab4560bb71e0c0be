#pragma once
// How long this process has run, for the start-up trace.
#include <optional>

namespace kavelo {

// Milliseconds since the system started this process; nothing where the
// system does not tell (the trace then stays silent).
std::optional<double> process_age_ms();

}  // namespace kavelo
