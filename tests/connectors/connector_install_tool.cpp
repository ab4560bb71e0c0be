// Runs one installer command the way the page would, against this user's real
// folders, for end-to-end tests: `status`, `install <name>` or
// `remove <name>`. Prints the reply, or the error text and exits 1.
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/commands/connector_commands.h"
#include "backends/linux/known_folders_linux.h"

int main(int argc, char** argv) {
  kavelo::AppState state;
  kavelo::linux_backend::LinuxKnownFolders folders;
  state.platform.folders = &folders;
  std::string command = argc > 1 ? argv[1] : "";
  kavelo::Reply reply = kavelo::make_error("usage: connector_install_tool status | install <name> | remove <name>");
  if (command == "status" && argc == 2) reply = kavelo::connectors_status(state);
  else if (command == "install" && argc == 3) reply = kavelo::connector_install(state, argv[2]);
  else if (command == "remove" && argc == 3) reply = kavelo::connector_remove(state, argv[2]);
  if (!reply) {
    std::fprintf(stderr, "%s\n", reply.error_text().c_str());
    return 1;
  }
  std::printf("%s\n", reply.value().c_str());
  return 0;
}
