// The Linux backend's desktop services on a real desktop (Xvfb and a session
// bus): the single-instance hand-over between launches, and the URL opener
// starting the desktop's default browser.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/single_instance_linux.h"
#include "backends/linux/url_opener_linux.h"
#include "backends/linux/webview_environment_linux.h"

namespace kavelo::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = platform::SingleInstance::Role;

// Runs the default main context, as the program's user-interface loop does,
// until `done` answers true or `limit` has passed.
bool run_loop_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

TEST(LinuxSingleInstance, EveryLaterLaunchIsHeardOnceByTheFirst) {
  const std::string scope = "/tmp/kavelo-instance-test-" + std::to_string(getpid());
  std::vector<Launch> heard;
  LinuxSingleInstance first(scope);
  auto role = first.claim({}, "/", [&](std::vector<std::string> a, std::string c) {
    heard.push_back({std::move(a), std::move(c)});
  });
  ASSERT_TRUE(role.ok()) << role.error_text();
  ASSERT_EQ(*role, Role::First);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> heard_args;
  };
  const std::string ordinary = "Haus \xC3\xBC \"x\"";
  // Too long for one message: the first instance hears the launch without
  // its arguments, which it does not use anyway.
  const std::string long_arg(70000, 'x');
  const Case cases[] = {
      {"ordinary arguments", {"--open", ordinary}, {"--open", ordinary}},
      {"70,000 bytes of arguments", {"--open", long_arg}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    // The later launch blocks while it hands over; the first instance reads
    // in its loop on this thread meanwhile.
    std::atomic<bool> done{false};
    std::optional<Result<Role>> second_role;
    std::thread later([&] {
      LinuxSingleInstance second(scope);
      second_role = second.claim(c.args, "/srv/models", [](std::vector<std::string>, std::string) {});
      done = true;
    });
    const bool heard_in_time = run_loop_until([&] { return done && !heard.empty(); }, 10s);
    later.join();
    // Let a duplicate, if any, arrive before counting.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(second_role && second_role->ok()) << (second_role ? second_role->error_text() : "no answer");
    EXPECT_EQ(**second_role, Role::HandedOver);
    ASSERT_TRUE(heard_in_time) << "the first instance never heard the launch";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].args, c.heard_args);
    EXPECT_EQ(heard[0].cwd, "/srv/models");
  }
}

// A desktop whose default https handler is a script that records the URL and
// its environment; the machine's own applications and defaults are hidden.
class LinuxUrlOpenerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kavelo-browser.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* d : {"data/applications", "config", "system-data", "system-config", "no-render-nodes"}) {
      fs::create_directories(dir_ / d);
    }
    const fs::path script = dir_ / "record-browser.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s' \"$1\" > '" << (dir_ / "url").string() << "'\n"
                          << "env -0 > '" << (dir_ / "env.part").string() << "' && mv '"
                          << (dir_ / "env.part").string() << "' '" << (dir_ / "env").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(dir_ / "data/applications/record-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording browser\n"
        << "Exec=" << script.string() << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(dir_ / "data/applications/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=record-browser.desktop\n"
        << "x-scheme-handler/http=record-browser.desktop\n";
    // Before GIO's first look at the desktop's applications, which it keeps.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ / "system-data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_ / "system-config").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("GTK_USE_PORTAL");
    setenv("KAVELO_TEST_MARK", "inherited", 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens `url` as the program does and answers the environment the started
  // browser saw (name to value), or nothing when it never ran.
  static std::optional<std::map<std::string, std::string>> browser_environment(LinuxUrlOpener& opener,
                                                                                const std::string& url) {
    std::error_code ec;
    fs::remove(dir_ / "env", ec);
    fs::remove(dir_ / "url", ec);
    auto opened = opener.open(url);
    EXPECT_TRUE(opened.ok()) << opened.error_text();
    if (!opened.ok()) return std::nullopt;
    // The handler runs on its own; its record is complete once renamed.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(dir_ / "env")) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    std::ifstream url_file(dir_ / "url");
    std::string seen_url((std::istreambuf_iterator<char>(url_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen_url, url);
    std::ifstream env_file(dir_ / "env", std::ios::binary);
    std::map<std::string, std::string> env;
    std::string entry;
    while (std::getline(env_file, entry, '\0')) {
      if (auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
  }

  static inline fs::path dir_;
};

TEST_F(LinuxUrlOpenerTest, TheBrowserGetsTheEnvironmentAsTheUserLeftIt) {
  struct Case {
    const char* name;
    // What the user set before the program started; nothing = unset.
    std::optional<std::string> user_jit;
    std::optional<std::string> user_skia;
  };
  const Case cases[] = {
      {"the user set neither", std::nullopt, std::nullopt},
      {"the user set both", "1", "0"},
      {"the user set one, to an empty value", "", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto user_sets = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    };
    user_sets("JSC_useDFGJIT", c.user_jit);
    user_sets("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.user_skia);

    // As at start-up, on a machine without a GPU render node.
    LinuxUrlOpener opener(set_webview_environment(dir_ / "no-render-nodes"));
    ASSERT_NE(std::getenv("JSC_useDFGJIT"), nullptr) << "the web view's settings are in force";
    ASSERT_NE(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);

    auto env = browser_environment(opener, "https://example.test/sign-in?case=" + std::to_string(++n));
    ASSERT_TRUE(env) << "the default browser never ran";
    EXPECT_EQ(env->count("KAVELO_TEST_MARK") ? env->at("KAVELO_TEST_MARK") : "(absent)", "inherited");
    const auto seen = [&](const char* name) -> std::optional<std::string> {
      if (auto it = env->find(name); it != env->end()) return it->second;
      return std::nullopt;
    };
    EXPECT_EQ(seen("JSC_useDFGJIT"), c.user_jit);
    EXPECT_EQ(seen("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.user_skia);
  }
  unsetenv("JSC_useDFGJIT");
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

}  // namespace
}  // namespace kavelo::linux_backend
