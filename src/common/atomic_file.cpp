#include "common/atomic_file.h"

#include <fstream>
#include <iterator>
#include <random>

#include "common/atomic_file_detail.h"
#include "common/path_utf8.h"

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

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("Couldn't open " + path_to_utf8(path.filename()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return make_error("Couldn't read " + path_to_utf8(path.filename()));
  return bytes;
}

}  // namespace kavelo
