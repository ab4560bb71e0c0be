#include "base/paths.h"

namespace kavelo {
namespace fs = std::filesystem;

bool path_is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty() || *f == ".") continue;  // "a/b/" and "a/./b" name "a/b"
    while (p != path.end() && (p->empty() || *p == ".")) ++p;
    if (p == path.end() || *p != *f) return false;
    ++p;
  }
  while (p != path.end() && (p->empty() || *p == ".")) ++p;
  return p != path.end();
}

}  // namespace kavelo
