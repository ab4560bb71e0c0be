#pragma once
// The command dispatcher: the 29 commands the page may call, their argument
// reading, and the split between the user-interface thread and the runtime.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "platform/window_shell.h"

namespace kavelo {

enum class CommandMode { Sync, Async };

// Handles one call from a page. Returns false when the name is none of the
// commands (the bridge then answers command_not_found). A sync command runs
// here, on the calling (user-interface) thread; an async one is moved onto
// the runtime's blocking pool and answered when it ends. `respond` is called
// exactly once for a handled call.
bool dispatch_command(AppState& state, platform::CommandRequest call, platform::CommandResponder respond);

// "Command <name> not found"
std::string command_not_found(std::string_view name);

// How the named command runs; none for an unknown name (matched whole and
// case-sensitively).
std::optional<CommandMode> command_mode(std::string_view name);

std::vector<std::string_view> command_names();

}  // namespace kavelo
