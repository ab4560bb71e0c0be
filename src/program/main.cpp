// The executable's entry: start-up lives in app/startup, the backend's
// wiring beside this file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/path_utf8.h"
#include "program/desktop_backend.h"
#include "shell/embedded_files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  // UTF-8 whatever the folder is called (a Windows code page may lack its letters).
  std::string cwd = kavelo::path_to_utf8(std::filesystem::current_path(ec));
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
