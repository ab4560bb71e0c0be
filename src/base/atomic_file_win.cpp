#include "base/atomic_file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "base/atomic_file_detail.h"
#include "base/path_utf8.h"
#include "base/win_text.h"

namespace kavelo {
namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, std::string_view what, DWORD err) {
  return atomic_file_detail::failure(path, what, err != 0 ? windows_error_text(err) : std::string());
}

// Where the rename below is refused, a classic replace waits for a moment
// when nobody has the target open: readers hold it only for as long as a
// read takes, so tries over up to five seconds find such a moment. The first
// tries come back to back: a reader that opens the file again at once leaves
// only short gaps, which a sleep between tries steps over every time.
bool move_over(const fs::path& from, const fs::path& to) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD err = ::GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || std::chrono::steady_clock::now() > give_up) {
      ::SetLastError(err);
      return false;
    }
    if (attempt < 2000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Renames the open temporary file over the target with POSIX semantics: the
// name switches to the new file at once even while readers hold the old one
// open (they keep reading the old content), where a classic replace is
// refused for as long as anybody has the target open. Windows 10 1709 and
// later on NTFS; elsewhere the call is refused and the caller moves instead.
// The class's documented value; the cross headers leave it out behind a
// version check that no version passes.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool rename_over(HANDLE file, const fs::path& to) {
  const std::wstring& name = to.native();
  const DWORD name_bytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = name_bytes;
  std::memcpy(info->FileName, name.c_str(), name_bytes + sizeof(wchar_t));
  return ::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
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
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (rename_over(file, fs::absolute(path))) {
    // The rename itself reaches the disk with the next flush of the file.
    ::FlushFileBuffers(file);
    ::CloseHandle(file);
    return {};
  }
  if (!::CloseHandle(file)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return make_error(failure(path, "close", err));
  }
  if (!move_over(temp, path)) {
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
