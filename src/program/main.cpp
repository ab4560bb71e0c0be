// The executable's entry: start-up lives in app/startup.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/embedded_files.h"
#include "app/startup.h"
#include "platform/linux/desktop_backend.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  kavelo::linux_platform::LinuxDesktopBackend backend;
  int code = kavelo::run(backend, kavelo::embedded_files(), args, cwd);
  // Nothing is saved on the way out (every file is written when its data
  // changes), and background work is not waited for.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
