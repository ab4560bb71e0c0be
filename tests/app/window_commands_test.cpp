#include <gtest/gtest.h>

#include "app/commands/window_commands.h"
#include "app/windows.h"
#include "commands_fixture.h"

namespace kavelo {
namespace {

using json = nlohmann::json;

using WindowCommands = testing::CommandsTest;

struct UrlCase {
  const char* url;
  bool accepted;
};

const UrlCase URL_CASES[] = {
    {"https://kavelo.example/account", true},
    {"https://x", true},
    {"https://kavelo.example:8443/a?b=c#d", true},
    {"http://127.0.0.1", true},
    {"http://127.0.0.1:47816/callback?code=1", true},
    {"http://127.0.0.1/", true},
    {"http://127.0.0.1?x", true},
    {"http://127.0.0.1#x", true},
    // a longer host that merely starts with the loopback address
    {"http://127.0.0.1.example.com/", false},
    {"http://127.0.0.10/", false},
    // a user part: the host is what follows the @
    {"http://127.0.0.1@evil.example/", false},
    {"http://127.0.0.1:80@evil.example/", false},
    {"http://evil.example\\@127.0.0.1/", false},
    {"http://127.0.0.1\\@evil.example/", false},
    {"http://127.0.0.1:/", false},
    {"http://127.0.0.1:80x/", false},
    {"http://localhost:47816/", false},
    {"http://kavelo.example/", false},
    {"http://[::1]/", false},
    {"HTTPS://kavelo.example/", false},
    {"Http://127.0.0.1/", false},
    {"https://", false},
    {"https:///path", false},
    {"https:/", false},
    {"mailto:help@kavelo.example", false},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {" https://kavelo.example/", false},
    {"", false},
};

TEST_F(WindowCommands, OpenUrlTable) {
  for (const auto& c : URL_CASES) {
    SCOPED_TRACE(c.url);
    const auto before = urls.opened().size();
    auto reply = call("open_url", {{"url", c.url}});
    if (c.accepted) {
      ASSERT_TRUE(reply.ok()) << reply.error_text();
      EXPECT_EQ(reply.value(), "null");
      ASSERT_EQ(urls.opened().size(), before + 1);
      EXPECT_EQ(urls.opened().back(), c.url);  // handed over unchanged
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error_text(), "Only web links can be opened.");
      EXPECT_EQ(urls.opened().size(), before);
    }
  }
}

TEST_F(WindowCommands, OpenUrlAnswersTheOpenersFailure) {
  urls.fail = true;
  auto reply = call("open_url", {{"url", "https://kavelo.example/"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error_text(), "no browser");
}

TEST_F(WindowCommands, ShowMainWindowRevealsAHiddenMinimisedWindow) {
  // Without a main window there is nothing to do, and no failure.
  EXPECT_EQ(call("show_main_window").value(), "null");
  EXPECT_TRUE(shell.operations().empty());

  platform::WindowConfig main;
  main.label = MAIN_WINDOW;
  main.visible = false;
  ASSERT_TRUE(shell.create_window(main).ok());
  shell.minimize(MAIN_WINDOW);

  EXPECT_EQ(call("show_main_window").value(), "null");
  auto w = shell.window(MAIN_WINDOW);
  ASSERT_TRUE(w.has_value());
  EXPECT_TRUE(w->visible);
  EXPECT_FALSE(w->minimized);
  EXPECT_TRUE(w->focused);
}

}  // namespace
}  // namespace kavelo
