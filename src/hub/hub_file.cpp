#include "hub/hub_file.h"

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <system_error>

#include "hub/link.h"

namespace kavelo {
namespace {

std::uint32_t own_pid() {
#if defined(_WIN32)
  return static_cast<std::uint32_t>(_getpid());
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

}  // namespace

std::string hub_file_text(const Link& link) {
  const nlohmann::json doc{{"pid", own_pid()}, {"port", link.port}, {"token", link.token}, {"version", KAVELO_VERSION}};
  return doc.dump(2);
}

Status write_hub_file(const std::filesystem::path& path, const Link& link) {
  if (path.empty()) return make_error("no data folder");
  const std::string text = hub_file_text(link);
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(own_pid());
#if defined(_WIN32)
  return make_error("not supported");
#else
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return make_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    ::unlink(temp.c_str());
    return make_error("could not flush the file");
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    ::unlink(temp.c_str());
    return make_error(ec.message());
  }
  return {};
#endif
}

}  // namespace kavelo
