/*
 * Finds the program's resource folder on Windows as the parent of the running executable's path,
 * which the system reports for the calling process.
 */
#include "connectors/resource_dir.h"

#include <windows.h>

#include <string>

namespace kavelo::connectors {

Result<std::filesystem::path> resource_dir() {
  // The executable's own path; the buffer grows until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return make_error("Couldn't find Kavelo's resource folder.");
    // The count equals the buffer size when the path was cut short, so only a smaller count proves
    // the whole path fit; otherwise the buffer doubles (260, 520, …) up to 32768.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768) return make_error("Couldn't find Kavelo's resource folder.");
    buffer.resize(buffer.size() * 2);
  }
  const std::filesystem::path exe(buffer);
  if (!exe.has_parent_path()) return make_error("Couldn't find Kavelo's resource folder.");
  return exe.parent_path();
}

}  // namespace kavelo::connectors
