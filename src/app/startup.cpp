#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "app/dispatcher.h"
#include "app/program_services.h"
#include "app/runtime.h"
#include "app/setup.h"
#include "app/state_files.h"
#include "app/windows.h"
#include "base/big_stack.h"
#include "base/fail_fast.h"
#include "base/log.h"
#include "capture/worker_pool.h"
#include "platform/shortcut.h"
#include "platform/single_instance.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"

namespace kavelo {

#define KAVELO_FATAL(text, underlying) fatal(__FILE__, __LINE__, text, underlying)

void DesktopBackend::tell_user(const std::string& text) { log_line(text); }

void fatal(const char* file, int line, std::string_view text, std::string_view underlying) {
  std::string report = fmt::format("[kavelo] {}:{}: {}: {}\n", file, line, text, underlying);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  fail_fast();
}

namespace {

// A second launch normally only brings the main window forward. With
// KAVELO_TEST_HOOKS=1 in the running instance's environment, a launch with
// "--tray-item <id>" picks that tray item instead: tests drive the tray menu
// this way where no tray host can show it.
void second_launch(AppState& state, const std::vector<std::string>& args, const std::string& cwd) {
  const char* hooks = std::getenv("KAVELO_TEST_HOOKS");
  if (hooks && std::strcmp(hooks, "1") == 0) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--tray-item") {
        on_tray_menu(state, args[i + 1]);
        return;
      }
    }
  }
  on_second_instance(state, args, cwd);
}

}  // namespace

int run(DesktopBackend& backend, const EmbeddedFiles& files, const std::vector<std::string>& args,
        const std::string& cwd) {
  // The state and the runtime live until the process ends and are never torn
  // down: quitting ends the process at once, without waiting for background
  // work such as a sign-in wait.
  trace_step("main");
  AppState& state = *new AppState;
  new WorkerPool;  // held by the main thread for the life of the process
  backend.provide_core(state.platform);
  trace_step("platform core (X11 display, keyring client)");

  load_startup_settings(state);
  if (Status s = start_tracker(state); !s) KAVELO_FATAL("spawn tracker", s.error_text());
  load_startup_sources(state);
  trace_step("settings, tracker, sources");
  // The keyring read waits on another process: the context is built meanwhile.
  Status client = make_error("http client");
  std::thread client_thread;
  try {
    client_thread = std::thread([&] { client = start_service_client(state); });
  } catch (const std::system_error&) {
    client = start_service_client(state);
  }

  state.runtime = new Runtime;

  AppContext context;
  std::string context_error;
  bool started = run_on_big_stack(8 * 1024 * 1024, [&] {
    try {
      context = build_app_context(files);
    } catch (const std::exception& e) {
      context_error = e.what();
    }
  });
  trace_step("application context");
  if (client_thread.joinable()) client_thread.join();
  trace_step("service client (keyring read)");
  if (!client) KAVELO_FATAL("http client", client.error_text());
  if (!started) KAVELO_FATAL("unable to create thread with 8MiB stack", "thread creation failed");
  if (!context_error.empty()) KAVELO_FATAL("building the application context", context_error);

  auto guard = backend.build_shell(context, state);
  if (!guard || !state.platform.shell) {
    KAVELO_FATAL("error while running Kavelo", guard ? "no window shell" : guard.error_text());
  }
  trace_step("shell (GTK init)");
  if (*guard) {
    auto role = (*guard)->claim(args, cwd, [&state](std::vector<std::string> a, std::string c) {
      second_launch(state, a, c);
    });
    if (!role) {
      // Another instance holds the guard but did not take this launch. Going
      // on would make a second instance: a second tray icon, a second link
      // writing over hub.json, a shortcut already taken.
      backend.tell_user(role.error_text());
      return 1;
    }
    if (*role == platform::SingleInstance::Role::HandedOver) return 0;
  }
  trace_step("single-instance claim");
  return run_shell(state, context);
}

int run_shell(AppState& state, const AppContext& context) {
  if (state.platform.shortcuts) {
    state.platform.shortcuts->set_handler(
        [&state](const platform::Hotkey& hk, platform::ShortcutState s) { on_shortcut(state, hk, s); });
  }
  state.platform.shell->set_command_handler([&state](platform::CommandRequest call, platform::CommandResponder r) {
    return dispatch_command(state, std::move(call), std::move(r));
  });

  const int code = state.platform.shell->run([&state, &context] {
    trace_step("main loop running");
    if (Status s = setup_app(state, context.icon_png); !s) {
      withdraw(state);
      KAVELO_FATAL("set-up failed", s.error_text());
    }
    trace_step("set-up done");
  });
  // However the loop ended (the tray's quit item, or the shell giving up,
  // as when its web view fails to start), the icon and hub.json go now.
  withdraw(state);
  // The state is never torn down: the last saves reach the disk here.
  flush_saves(state);
  return code;
}

}  // namespace kavelo
