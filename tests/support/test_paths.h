#pragma once
// Where a test finds the checkout, the build folder and the programs it
// drives. CTest hands these to each test in its environment rather than the
// build compiling them in, so a test's objects read the same from a clone in
// any folder and the compiler cache serves them to every clone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kavelo::testing {

// The path a variable names. A test started without it (by hand, outside
// CTest) stops and says which variable to set, rather than looking for its
// data somewhere else.
inline std::filesystem::path path_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    std::fprintf(stderr, "%s is not set: run this test through ctest, or set it as the build's tests do\n", name);
    std::fflush(stderr);
    std::exit(2);
  }
  return std::filesystem::path(value);
}

inline std::filesystem::path source_dir() { return path_from_env("KAVELO_SOURCE_DIR"); }
inline std::filesystem::path binary_dir() { return path_from_env("KAVELO_BINARY_DIR"); }
// The stand-in modelling program the capture tests start.
inline std::filesystem::path fake_modeller() { return path_from_env("KAVELO_FAKE_MODELLER"); }

}  // namespace kavelo::testing
