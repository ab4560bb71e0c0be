// The executable's entry: start-up lives in app/startup, the backend's
// wiring beside this file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "program/desktop_backend.h"
#include "shell/embedded_files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  std::unique_ptr<kavelo::DesktopBackend> backend = kavelo::make_desktop_backend();
  if (!kavelo::backend_can_start(*backend)) {
    std::fflush(stderr);
    std::_Exit(1);
  }
  int code = kavelo::run(*backend, kavelo::embedded_files(), args, cwd);
  // Nothing is saved on the way out (every file is written when its data
  // changes), and background work is not waited for.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
