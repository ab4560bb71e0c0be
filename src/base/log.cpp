#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/process_age.h"

namespace kavelo {

void log_line(std::string_view text) {
  // One write per line so lines from several threads do not interleave.
  std::string line = "[kavelo] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void trace_step(std::string_view step) {
  static const bool on = [] {
    const char* v = std::getenv("KAVELO_TRACE");
    return v && std::string_view(v) == "1";
  }();
  if (!on) return;
  const std::optional<double> ms = process_age_ms();
  if (!ms) return;
  char head[48];
  std::snprintf(head, sizeof head, "trace %8.1f ms ", *ms);
  log_line(std::string(head).append(step));
}

}  // namespace kavelo
