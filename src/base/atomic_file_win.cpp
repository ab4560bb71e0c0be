#include "base/atomic_file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/atomic_file_detail.h"
#include "base/path_utf8.h"
#include "base/win_text.h"

namespace kavelo {
namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, std::string_view what, DWORD err) {
  return atomic_file_detail::failure(path, what, err != 0 ? windows_error_text(err) : std::string());
}

// A reader that has the target open without delete sharing holds off a
// replace for as long as it reads; such a short wait is worth a few tries.
bool replace_file(const fs::path& from, const fs::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD err = ::GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 20) {
      ::SetLastError(err);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Who may read the file follows the folder's access list (the program's
// folders live in the user's own profile); `mode` has no further say here.
Status write_file_atomic(const fs::path& path, std::string_view bytes, fs::perms) {
  if (path.empty() || !path.has_filename()) return make_error(failure(path, "no file name", 0));

  fs::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = atomic_file_detail::temp_beside(path, ::GetCurrentProcessId());
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      return make_error(failure(path, "create", ::GetLastError()));
    }
  }
  if (file == INVALID_HANDLE_VALUE) return make_error(failure(path, "create", ERROR_FILE_EXISTS));

  auto fail = [&](std::string_view what) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    ::DeleteFileW(temp.c_str());
    return make_error(failure(path, what, err));
  };

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return fail("write");
    p += written;
    left -= written;
  }
  if (!::FlushFileBuffers(file)) return fail("flush");
  if (!::CloseHandle(file)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return make_error(failure(path, "close", err));
  }
  if (!replace_file(temp, path)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return make_error(failure(path, "replace", err));
  }
  return {};
}

// Opened with delete sharing, so that a writer can replace the file while
// it is being read (the reader keeps the old content).
Result<std::string> read_file(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error("Couldn't open " + path_to_utf8(path.filename()));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      ::CloseHandle(file);
      return make_error("Couldn't read " + path_to_utf8(path.filename()));
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  ::CloseHandle(file);
  return bytes;
}

}  // namespace kavelo
