#pragma once
// Start-up: loads the program's files, builds the one AppState, hands over to
// the window shell and runs its loop.
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/app_state.h"
#include "base/result.h"

namespace kavelo {

namespace platform {
class SingleInstance;
}

// What a desktop backend provides. Services it cannot offer stay null.
class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  // Fills the platform services that need no shell (folders, window system,
  // screen grabber, credential store).
  virtual void provide_core(Platform& platform) = 0;
  // Builds the shell from the context and fills shell, app, tray, shortcuts,
  // dialogs and urls; returns the single-instance guard.
  virtual Result<platform::SingleInstance*> build_shell(const AppContext& context, AppState& state) = 0;
  // Tells the user why this launch ends before it starts; the default writes
  // the diagnostic line only.
  virtual void tell_user(const std::string& text);
};

// Runs the program; returns the exit code once the loop ends (a second launch
// returns 0 at once).
int run(DesktopBackend& backend, const EmbeddedFiles& files, const std::vector<std::string>& args,
        const std::string& cwd);

// Wires the command and shortcut handlers and runs the shell's loop with the
// set-up hook; returns the loop's exit code. However the loop ends, the tray
// icon and hub.json go with it.
int run_shell(AppState& state, const AppContext& context);

// Writes the report to standard error and ends the process without clean-up.
[[noreturn]] void fatal(const char* file, int line, std::string_view text, std::string_view underlying);

}  // namespace kavelo
