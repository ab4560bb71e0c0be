/*
 * Keeps one running instance per user and scope through a Unix stream socket in the abstract
 * namespace. claim tries to bind the name: the winner listens, and in the GLib main loop accepts
 * each later launch, checks its user id and reads its JSON message of arguments and working folder
 * through a Reader, then calls the stored handler. A launch that finds the name bound connects,
 * checks the holder's user id, sends its message and reports that it handed over. A socket that
 * cannot be set up leaves the program running unguarded as a first instance.
 */
#include "backends/linux/single_instance_linux.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fnv1a.h"
#include "base/log.h"

namespace kavelo::linux_backend {

namespace {

// The largest launch message that is read: a sender with a longer one sends it without arguments,
// and a reader that collects more stops and drops it without calling the handler.
constexpr std::size_t MAX_MESSAGE = 64 * 1024;

// sun_path starts with a zero byte and the name follows, cut to fit; the returned length covers
// only the used bytes, since an abstract name spans the whole given length. A 30-byte name gives
// offsetof(sun_path) + 31.
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // sun_path[0] = 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failed SO_PEERCRED query counts as a different user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a peer that closed early into a failed send instead of SIGPIPE.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One later launch being read; the connection is non-blocking and read in the
// loop, so a silent client cannot stall the user-interface thread.
struct Reader {
  int fd;
  std::string data;
  platform::SingleInstance::SecondLaunch* on_second;
};

// Drains what is there and goes back to the loop when the socket would block; on end of stream
// (recv returns 0) or any other error it parses what was collected and ends the source.
gboolean on_readable(gint fd, GIOCondition, gpointer p) {
  auto* r = static_cast<Reader*>(p);
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      r->data.append(buffer, static_cast<std::size_t>(n));
      if (r->data.size() > MAX_MESSAGE) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0 && errno == EINTR) continue;
    // End of the message.
    auto m = nlohmann::json::parse(r->data, nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    if (m.is_object()) {
      if (auto a = m.find("args"); a != m.end() && a->is_array()) {
        for (const auto& v : *a) {
          if (v.is_string()) args.push_back(v.get<std::string>());
        }
      }
      if (auto c = m.find("cwd"); c != m.end() && c->is_string()) cwd = c->get<std::string>();
    }
    // The Reader points at the instance's handler; an empty one is skipped.
    if (*r->on_second) (*r->on_second)(std::move(args), std::move(cwd));
    break;
  }
  // The Reader owns the accepted socket, and both end with the source.
  close(fd);
  delete r;
  return G_SOURCE_REMOVE;
}

std::string launch_message(const std::vector<std::string>& args, const std::string& cwd) {
  // The replace handler turns invalid UTF-8 in arguments into replacement characters instead of
  // throwing.
  return nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The guard cannot work here: the program runs without it.
platform::SingleInstance::Role unguarded(const std::string& why) {
  log_line("the single-instance guard is not running: " + why);
  return platform::SingleInstance::Role::First;
}

}  // namespace

// The user id plus the scope's 64-bit hash in 16 hex digits give each user and each scope its own
// name.
LinuxSingleInstance::LinuxSingleInstance(const std::string& scope)
    : name_(fmt::format("kavelo-{}-{:016x}", getuid(), fnv1a(scope))) {}

LinuxSingleInstance::~LinuxSingleInstance() {
  if (listen_fd_ >= 0) close(listen_fd_);
}

Result<platform::SingleInstance::Role> LinuxSingleInstance::claim(const std::vector<std::string>& args,
                                                                   const std::string& cwd, SecondLaunch on_second) {
  on_second_ = std::move(on_second);
  sockaddr_un addr;
  socklen_t len = abstract_address(name_, addr);
  // Five rounds: a holder that refuses the connection or does not take the message is tried again
  // after 100 ms, starting from a fresh bind.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unguarded(std::string("socket: ") + std::strerror(errno));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      if (listen(fd, 16) != 0) {
        close(fd);
        return unguarded(std::string("listen: ") + std::strerror(errno));
      }
      listen_fd_ = fd;
      // Each accepted connection is non-blocking and gets its own source and Reader; a failed
      // accept or a peer of another user leaves the listener running.
      g_unix_fd_add(
          fd, G_IO_IN,
          [](gint lfd, GIOCondition, gpointer p) -> gboolean {
            auto* self = static_cast<LinuxSingleInstance*>(p);
            int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) return G_SOURCE_CONTINUE;
            if (!peer_is_same_user(c)) {
              close(c);
              return G_SOURCE_CONTINUE;
            }
            g_unix_fd_add(c, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                          new Reader{c, {}, &self->on_second_});
            return G_SOURCE_CONTINUE;
          },
          this);
      return Role::First;
    }
    int bind_error = errno;
    close(fd);
    // Only EADDRINUSE means another instance may hold the name.
    if (bind_error != EADDRINUSE) return unguarded(std::string("bind: ") + std::strerror(bind_error));

    // Someone holds the name: hand over when it is us, as the same user.
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) return unguarded(std::string("socket: ") + std::strerror(errno));
    if (connect(c, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      // A holder of another user is not told anything; this launch runs as a first instance that
      // does not listen.
      if (!peer_is_same_user(c)) {
        close(c);
        log_line("the single-instance name is held by another user; running without the guard");
        return Role::First;
      }
      std::string message = launch_message(args, cwd);
      // Too long for the first instance to read: it still comes forward.
      if (message.size() > MAX_MESSAGE) message = launch_message({}, cwd);
      bool sent = write_all(c, message);
      close(c);
      // A failed send falls through to the pause and another round.
      if (sent) return Role::HandedOver;
    } else {
      close(c);
    }
    usleep(100 * 1000);  // the holder is just starting or ending
  }
  // Reached after five rounds without a bind or a delivered message.
  return make_error(
      "Kavelo is already running but does not answer. End it (for example with the system monitor), "
      "then start Kavelo again.");
}

}  // namespace kavelo::linux_backend
