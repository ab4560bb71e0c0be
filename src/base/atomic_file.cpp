#include "base/atomic_file.h"

#include <random>

#include "base/atomic_file_detail.h"
#include "base/path_utf8.h"

namespace kavelo {
namespace fs = std::filesystem;

namespace atomic_file_detail {

fs::path temp_beside(const fs::path& path, std::uint32_t process_id) {
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  std::string name = "." + path_to_utf8(path.filename()) + ".tmp-";
  name += std::to_string(process_id) + "-" + std::to_string(bits);
  return path.parent_path() / path_from_utf8(name);
}

std::string failure(const fs::path& path, std::string_view what, std::string_view reason) {
  std::string text = "Couldn't write ";
  text += path_to_utf8(path.filename());
  text += ": ";
  text += what;
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

}  // namespace atomic_file_detail


}  // namespace kavelo
