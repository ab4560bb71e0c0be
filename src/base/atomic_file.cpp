#include "base/atomic_file.h"

#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define KAVELO_POSIX_FILES 1
#endif

namespace kavelo {
namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, std::string_view what, int err) {
  std::string text = "Couldn't write ";
  text += path.filename().string();
  text += ": ";
  text += what;
  if (err != 0) {
    text += ": ";
    text += std::strerror(err);
  }
  return text;
}

// A name beside the target that no other writer picks: the process id keeps
// processes apart, fresh random bits keep threads apart (O_EXCL settles the
// rest).
fs::path temp_name(const fs::path& path) {
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  std::string name = "." + path.filename().string() + ".tmp-";
#ifdef KAVELO_POSIX_FILES
  name += std::to_string(::getpid()) + "-";
#endif
  name += std::to_string(bits);
  return path.parent_path() / name;
}

}  // namespace

#ifdef KAVELO_POSIX_FILES

Status write_file_atomic(const fs::path& path, std::string_view bytes, fs::perms mode) {
  if (path.empty() || !path.has_filename()) return make_error(failure(path, "no file name", 0));
  const auto raw_mode = static_cast<mode_t>(mode & fs::perms::mask);

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temp_name(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, raw_mode);
    if (fd < 0 && errno != EEXIST) return make_error(failure(path, "create", errno));
  }
  if (fd < 0) return make_error(failure(path, "create", EEXIST));

  auto fail = [&](std::string_view what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return make_error(failure(path, what, err));
  };

  // The umask may have narrowed the mode at creation; set exactly what was asked.
  if (::fchmod(fd, raw_mode) != 0) return fail("set permissions");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(failure(path, "close", err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(failure(path, "replace", err));
  }
  // Make the rename itself durable; a folder that can't be opened or synced
  // leaves the new file in place all the same.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

#else

Status write_file_atomic(const fs::path& path, std::string_view bytes, fs::perms mode) {
  if (path.empty() || !path.has_filename()) return make_error(failure(path, "no file name", 0));
  const fs::path temp = temp_name(path);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return make_error(failure(path, "create", 0));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return make_error(failure(path, "write", 0));
    }
  }
  std::error_code ec;
  fs::permissions(temp, mode, ec);
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return make_error(failure(path, "replace: " + ec.message(), 0));
  }
  return {};
}

#endif

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("Couldn't open " + path.filename().string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return make_error("Couldn't read " + path.filename().string());
  return bytes;
}

}  // namespace kavelo
