#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "app/command_args.h"
#include "app/commands/account_commands.h"
#include "app/commands/capture_routine.h"
#include "app/commands/connector_commands.h"
#include "app/commands/download.h"
#include "app/commands/frame_commands.h"
#include "app/commands/import_command.h"
#include "app/commands/render_command.h"
#include "app/commands/settings_command.h"
#include "app/commands/sign_in.h"
#include "app/commands/source_commands.h"
#include "app/commands/state_commands.h"
#include "app/commands/target_commands.h"
#include "app/commands/window_commands.h"
#include "app/runtime.h"
#include "base/log.h"
#include "base/reply.h"

namespace kavelo {

namespace {

using json = nlohmann::json;

// Reads `expr` (a Result) into `var`, or ends the call with its argument error.
#define KAVELO_ARG(var, expr)          \
  auto var##_read = (expr);            \
  if (!var##_read) return var##_read.error(); \
  auto var = std::move(var##_read).value()

using Runner = Reply (*)(AppState&, const CommandArgs&);

struct Command {
  std::string_view name;
  CommandMode mode;
  Runner run;
};

constexpr CommandMode Sync = CommandMode::Sync;
constexpr CommandMode Async = CommandMode::Async;

// Arguments are read in the order listed; the first that fails ends the call.
const std::array<Command, 29> COMMANDS = {{
    {"app_state", Sync, [](AppState& s, const CommandArgs&) { return app_state(s); }},
    {"targets", Sync, [](AppState& s, const CommandArgs&) { return targets(s); }},
    {"current_target", Sync, [](AppState& s, const CommandArgs&) { return current_target(s); }},
    {"pin_target", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(hwnd, a.optional_integer("hwnd"));
       return pin_target(s, hwnd);
     }},
    {"remove_source", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(id, a.text("id"));
       return remove_source(s, id);
     }},
    {"open_url", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(url, a.text("url"));
       return open_url(s, url);
     }},
    {"show_main_window", Sync, [](AppState& s, const CommandArgs&) { return show_main_window(s); }},
    {"hide_minibar", Sync, [](AppState& s, const CommandArgs&) { return hide_minibar(s); }},
    {"set_settings", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(patch, a.any("patch"));
       return set_settings(s, patch);
     }},
    {"window_image", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(id, a.text("id"));
       return window_image(s, id);
     }},
    {"adjust_frame", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(id, a.text("id"));
       KAVELO_ARG(rect, a.four_numbers("rect"));
       return adjust_frame(s, id, rect);
     }},
    {"forget_frame", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(app_key, a.text("appKey"));
       return forget_frame(s, app_key);
     }},
    {"connectors_status", Sync, [](AppState& s, const CommandArgs&) { return connectors_status(s); }},
    {"connector_install", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(name, a.text("name"));
       return connector_install(s, name);
     }},
    {"connector_remove", Sync,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(name, a.text("name"));
       return connector_remove(s, name);
     }},
    {"capture_now", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(kind, a.optional_text("kind"));
       return capture_now(s, kind);
     }},
    {"import_files", Async, [](AppState& s, const CommandArgs&) { return import_files(s); }},
    {"sign_in", Async, [](AppState& s, const CommandArgs&) { return sign_in(s); }},
    {"sign_in_with_key", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(key, a.text("key"));
       return sign_in_with_key(s, key);
     }},
    {"sign_out", Async, [](AppState& s, const CommandArgs&) { return sign_out(s); }},
    {"account", Async, [](AppState& s, const CommandArgs&) { return account(s); }},
    {"projects", Async, [](AppState& s, const CommandArgs&) { return projects(s); }},
    {"project", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(id, a.text("id"));
       return project(s, id);
     }},
    {"add_room", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(project_id, a.text("projectId"));
       KAVELO_ARG(name, a.text("name"));
       return add_room(s, project_id, name);
     }},
    {"history", Async, [](AppState& s, const CommandArgs&) { return history(s); }},
    {"render", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(req_value, a.any("req"));
       auto req = read_render_req(req_value);
       if (!req) return a.error("req", req.error_text());
       return render(s, *req);
     }},
    {"animate", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(image_url, a.text("imageUrl"));
       KAVELO_ARG(image_id, a.optional_text("imageId"));
       KAVELO_ARG(prompt, a.optional_text("prompt"));
       KAVELO_ARG(seconds, a.text("seconds"));
       return animate(s, image_url, image_id, prompt, seconds);
     }},
    {"video_status", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(job_id, a.text("jobId"));
       return video_status(s, job_id);
     }},
    {"download", Async,
     [](AppState& s, const CommandArgs& a) -> Reply {
       KAVELO_ARG(url, a.text("url"));
       KAVELO_ARG(name, a.text("name"));
       return download(s, url, name);
     }},
}};

#undef KAVELO_ARG

const Command* find_command(std::string_view name) {
  for (const auto& c : COMMANDS) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Bodies answer with values; anything they throw is a fault of ours, turned
// into an error text rather than a lost answer or a dead thread.
Reply run_guarded(const Command& c, AppState& state, const json& args) {
  try {
    return c.run(state, CommandArgs(c.name, args));
  } catch (const std::exception& e) {
    log_line(fmt::format("command {} failed: {}", c.name, e.what()));
  } catch (...) {
    log_line(fmt::format("command {} failed", c.name));
  }
  return make_error(fmt::format("Kavelo could not finish {}.", c.name));
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

std::optional<CommandMode> command_mode(std::string_view name) {
  const Command* c = find_command(name);
  if (!c) return std::nullopt;
  return c->mode;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : COMMANDS) names.push_back(c.name);
  return names;
}

bool dispatch_command(AppState& state, platform::CommandRequest call, platform::CommandResponder respond) {
  const Command* c = find_command(call.name);
  if (!c) return false;
  if (c->mode == CommandMode::Sync) {
    respond(run_guarded(*c, state, call.args));
    return true;
  }
  if (!state.runtime) {
    respond(make_error(fmt::format("Kavelo could not start {}.", c->name)));
    return true;
  }
  // The call moves into the task whole; nothing here waits for it.
  auto args = std::make_shared<json>(std::move(call.args));
  state.runtime->spawn_blocking([c, &state, args, respond = std::move(respond)] {
    respond(run_guarded(*c, state, *args));
  });
  return true;
}

}  // namespace kavelo
