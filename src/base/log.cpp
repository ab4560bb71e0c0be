#include "base/log.h"

#include <cstdio>
#include <string>

namespace kavelo {

void log_line(std::string_view text) {
  // One write per line so lines from several threads do not interleave.
  std::string line = "[kavelo] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kavelo
