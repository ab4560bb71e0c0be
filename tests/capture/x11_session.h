#pragma once
// A private X server (Xvfb) for one test program, and child processes on it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/source.h"
#include "platform/window_system.h"

extern char** environ;

namespace kavelo::testing_x11 {

// A child process with its standard output readable line by line.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  bool start(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      return false;
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    out_ = ::fdopen(out[0], "r");
    return true;
  }

  // The next line of output without its line break; none at end of output.
  // Bounded: a child that says nothing for `timeout` counts as finished.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (!out_) return std::nullopt;
    const int fd = ::fileno(out_);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n == 1) {
        if (c == '\n') return line;
        line += c;
        continue;
      }
      if (n == 0) return std::nullopt;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  pid_t pid() const { return pid_; }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_) {
      ::fclose(out_);
      out_ = nullptr;
    }
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// Starts Xvfb on a free display number it picks itself (-displayfd) and
// points DISPLAY at it.
class Xvfb {
 public:
  bool start(const std::string& screen = "1600x1000x24") {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                     "+extension", "Composite", "+extension", "DAMAGE"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return false;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// One private X server for a whole test program.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->start()) << "Xvfb did not start";
  }
  void TearDown() override { xvfb_.reset(); }

 private:
  std::unique_ptr<Xvfb> xvfb_;
};

// The stand-in modelling program, started through a hard link named like one
// (`name`: "3dsmax", "Rhino"...) in `bin_dir`, with the window and the
// viewport it reports.
struct Modeller {
  Child child;
  WindowId window = 0;
  Rect viewport;  // window pixels
};

inline std::unique_ptr<Modeller> start_modeller(const std::filesystem::path& fake_modeller,
                                                const std::filesystem::path& bin_dir, std::vector<std::string> args,
                                                const std::string& name = "3dsmax") {
  namespace fs = std::filesystem;
  fs::create_directories(bin_dir);
  const fs::path exe = bin_dir / name;
  std::error_code ec;
  if (!fs::exists(exe)) {
    fs::create_hard_link(fake_modeller, exe, ec);
    if (ec) fs::copy_file(fake_modeller, exe, ec);
  }
  auto m = std::make_unique<Modeller>();
  args.insert(args.begin(), exe.string());
  if (!m->child.start(args)) return nullptr;
  for (int i = 0; i < 2; ++i) {
    auto line = m->child.read_line();
    if (!line) return nullptr;
    unsigned long id = 0;
    if (std::sscanf(line->c_str(), "window %lu", &id) == 1) m->window = static_cast<WindowId>(id);
    std::sscanf(line->c_str(), "viewport %d %d %d %d", &m->viewport.left, &m->viewport.top, &m->viewport.right,
                &m->viewport.bottom);
  }
  return m;
}

}  // namespace kavelo::testing_x11
