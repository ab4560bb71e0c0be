#pragma once
// A fresh temporary folder per test, removed afterwards; this process's id
// for names that other test processes must not share.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "base/process_id.h"

namespace kavelo::testing {

// Symbolic links: the standard library of the Windows build can't make them
// (and Windows asks a privilege for them), so tests leave out their link
// cases there.
#if defined(_WIN32)
inline constexpr bool kHaveSymlinks = false;
#else
inline constexpr bool kHaveSymlinks = true;
#endif

inline long process_id() { return static_cast<long>(own_process_id()); }

class TestDir {
 public:
  TestDir() {
    // A random name made exclusively (create_directory reports whether it
    // made the folder), so parallel tests never share one.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = base / ("kavelo-test-" + std::to_string(random()) + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) std::abort();
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace kavelo::testing
