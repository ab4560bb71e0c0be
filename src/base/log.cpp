#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <time.h>
#include <unistd.h>

#include <fstream>
#endif

namespace kavelo {

void log_line(std::string_view text) {
  // One write per line so lines from several threads do not interleave.
  std::string line = "[kavelo] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void trace_step(std::string_view step) {
#if defined(__linux__)
  static const bool on = [] {
    const char* v = std::getenv("KAVELO_TRACE");
    return v && std::string_view(v) == "1";
  }();
  if (!on) return;
  // The process's start in clock ticks after boot (field 22 of its stat line).
  static const double started_ms = [] {
    std::ifstream in("/proc/self/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::size_t pos = close + 2;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field) pos = text.find(' ', pos) + 1;
    return std::strtod(text.c_str() + pos, nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }();
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - started_ms;
  char head[48];
  std::snprintf(head, sizeof head, "trace %8.1f ms ", ms);
  log_line(std::string(head).append(step));
#else
  (void)step;
#endif
}

}  // namespace kavelo
