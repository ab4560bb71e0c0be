#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/path_utf8.h"
#include "base/test_dir.h"

namespace kavelo {
namespace {

using json = nlohmann::json;

// A shell stand-in that records what the bridge asks of it.
struct Recorder {
  std::vector<std::pair<std::string, json>> sent;  // label, message
  std::vector<std::pair<std::string, std::string>> ops;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<platform::CommandRequest> calls;
  std::vector<platform::CommandResponder> pending;  // commands that answer later
  bool known = true;                                // the handler knows the command

  BridgeHost host() {
    BridgeHost h;
    h.send = [this](const std::string& label, std::string message) { sent.emplace_back(label, json::parse(message)); };
    h.window_op = [this](const std::string& label, const std::string& op) { ops.emplace_back(label, op); };
    h.emit = [this](std::string_view event, std::string payload) { events.emplace_back(event, payload); };
    h.command_handler = [this]() -> platform::CommandHandler {
      return [this](platform::CommandRequest request, platform::CommandResponder respond) {
        if (!known) return false;
        calls.push_back(request);
        pending.push_back(respond);
        return true;
      };
    };
    return h;
  }
};

const WindowOpAllowList ALLOWED = {
    {"main", {"close", "minimize", "toggleMaximize", "startDragging", "emit"}},
    {"minibar", {"startDragging", "emit"}},
};

constexpr std::string_view MAIN_PAGE = "kavelo://app/index.html";

TEST(Bridge, OwnPagesAreOnlyThoseUnderThePageOrigin) {
  for (std::string_view uri : {"kavelo://app/", "kavelo://app/index.html?view=minibar"}) {
    EXPECT_TRUE(is_own_page(uri)) << uri;
  }
  for (std::string_view uri : {"kavelo://app", "kavelo://application/index.html", "kavelo://app.evil/x",
                               "https://kavelo.app/index.html", "about:blank", "", "asset://localhost/x"}) {
    EXPECT_FALSE(is_own_page(uri)) << uri;
  }
  EXPECT_EQ(page_uri("index.html?view=minibar"), "kavelo://app/index.html?view=minibar");
}

TEST(Bridge, MessagesFromOtherPagesAreDroppedUnread) {
  Recorder r;
  auto out = handle_bridge_message(r.host(), ALLOWED, "main", "https://example.com/",
                                   R"({"kind":"window","id":1,"op":"close"})");
  EXPECT_EQ(out, BridgeOutcome::Foreign);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_TRUE(r.ops.empty());
}

TEST(Bridge, TextsThatAreNotBridgeMessagesGetNoAnswer) {
  Recorder r;
  for (std::string_view text : {"", "not json", "[1,2]", R"({"kind":"call","cmd":"x"})",
                                R"({"kind":"call","id":"1","cmd":"x"})", R"({"kind":"call","id":1.5,"cmd":"x"})",
                                R"({"id":1,"cmd":"x"})", R"({"kind":7,"id":1})", R"({"kind":"other","id":1})"}) {
    EXPECT_EQ(handle_bridge_message(r.host(), ALLOWED, "main", MAIN_PAGE, text), BridgeOutcome::Ignored) << text;
  }
  EXPECT_TRUE(r.sent.empty());
  EXPECT_TRUE(r.calls.empty());
}

TEST(Bridge, ACallReachesTheHandlerAndIsAnsweredOnce) {
  Recorder r;
  ASSERT_EQ(handle_bridge_message(r.host(), ALLOWED, "minibar", "kavelo://app/index.html?view=minibar",
                                  R"({"kind":"call","id":41,"cmd":"capture_now","args":{"kind":"views"}})"),
            BridgeOutcome::Handled);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].window, "minibar");
  EXPECT_EQ(r.calls[0].name, "capture_now");
  EXPECT_EQ(r.calls[0].args, json({{"kind", "views"}}));
  EXPECT_TRUE(r.sent.empty());  // the command answers later

  r.pending[0](std::string(R"({"sources":[]})"));
  r.pending[0](make_error("a second answer"));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, "minibar");
  EXPECT_EQ(r.sent[0].second, json::parse(R"({"kind":"reply","id":41,"ok":true,"value":{"sources":[]}})"));

  // Without args the command gets an empty object.
  handle_bridge_message(r.host(), ALLOWED, "main", MAIN_PAGE, R"({"kind":"call","id":42,"cmd":"app_state"})");
  EXPECT_EQ(r.calls.back().args, json::object());
}

TEST(Bridge, CallFailuresAnswerWithTheirText) {
  struct Case {
    const char* text;
    bool known;
    const char* error;
  };
  for (const Case& c : {Case{R"({"kind":"call","id":1,"cmd":"no_such"})", false, "Command no_such not found"},
                        Case{R"({"kind":"call","id":1})", true, "Command not found"},
                        Case{R"({"kind":"call","id":1,"cmd":5})", true, "Command not found"}}) {
    Recorder r;
    r.known = c.known;
    handle_bridge_message(r.host(), ALLOWED, "main", MAIN_PAGE, c.text);
    ASSERT_EQ(r.sent.size(), 1u) << c.text;
    EXPECT_EQ(r.sent[0].second, json({{"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", c.error}})) << c.text;
  }
}

TEST(Bridge, WindowOperationsFollowTheAllowListOfTheCallersWindow) {
  struct Case {
    const char* label;
    const char* op;
    bool allowed;
  };
  for (const Case& c : {Case{"main", "close", true}, Case{"main", "toggleMaximize", true},
                        Case{"minibar", "startDragging", true}, Case{"minibar", "close", false},
                        Case{"main", "setSize", false}, Case{"other", "startDragging", false}}) {
    Recorder r;
    std::string text = json({{"kind", "window"}, {"id", 3}, {"op", c.op}}).dump();
    handle_bridge_message(r.host(), ALLOWED, c.label, MAIN_PAGE, text);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].second["ok"], c.allowed) << c.label << " " << c.op;
    if (c.allowed) {
      ASSERT_EQ(r.ops.size(), 1u);
      EXPECT_EQ(r.ops[0], std::make_pair(std::string(c.label), std::string(c.op)));
    } else {
      EXPECT_TRUE(r.ops.empty());
      EXPECT_EQ(r.sent[0].second["error"],
                std::string("window.") + c.op + " is not allowed for the window " + c.label);
    }
  }
}

TEST(Bridge, PagesEmitEventsOnlyWhereAllowed) {
  Recorder r;
  handle_bridge_message(r.host(), ALLOWED, "minibar", MAIN_PAGE, R"({"kind":"emit","id":5,"event":"auto-render"})");
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], std::make_pair(std::string("auto-render"), std::string("null")));
  EXPECT_EQ(r.sent.back().second["ok"], true);

  WindowOpAllowList no_emit = {{"main", {"close"}}};
  for (std::string_view text : {R"({"kind":"emit","id":6,"event":"auto-render"})", R"({"kind":"emit","id":6})"}) {
    Recorder q;
    handle_bridge_message(q.host(), text.find("event\"") != std::string_view::npos ? no_emit : ALLOWED, "main",
                          MAIN_PAGE, text);
    EXPECT_TRUE(q.events.empty());
    ASSERT_EQ(q.sent.size(), 1u);
    EXPECT_EQ(q.sent[0].second["error"], "event.emit is not allowed");
  }
}

TEST(Bridge, RepliesAndEventsAreJsonTheReceiverCanRead) {
  EXPECT_EQ(json::parse(reply_message("7", std::string("not json {"))),
            json({{"kind", "reply"}, {"id", 7}, {"ok", false}, {"error", "Kavelo sent an answer the page cannot read."}}));
  // A text with invalid UTF-8 still makes a readable message.
  EXPECT_TRUE(json::accept(reply_message("7", make_error(std::string("bad \xff byte")))));
  EXPECT_EQ(json::parse(event_message("sources-changed", R"([{"id":"a"}])")),
            json::parse(R"({"kind":"event","event":"sources-changed","payload":[{"id":"a"}]})"));
  EXPECT_EQ(event_message("x", "{broken"), "");
  EXPECT_EQ(receive_script(R"({"a":1})"),
            R"(window.__KAVELO_IPC_RECEIVE__&&window.__KAVELO_IPC_RECEIVE__({"a":1});)");
}

TEST(Bridge, SchemeRequestsGoToThePageFilesOrTheCapturesFolder) {
  auto index = brotli_compress("<html>page</html>");
  std::vector<EmbeddedFile> files = {{"/index.html", index}};
  std::vector<CspHash> hashes = {{"/index.html", "'sha256-AAAA'"}};
  EmbeddedFiles table{files, hashes, {}};
  testing::TestDir dir;
  const auto captures = dir.path() / "captures";
  std::filesystem::create_directories(captures);
  std::ofstream(captures / "a.jpg", std::ios::binary) << "JPEG";
  std::ofstream(dir.path() / "secret.txt") << "S";

  auto encoded = [](const std::filesystem::path& p) {
    std::string out;
    for (unsigned char c : path_to_utf8(p)) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  };
  struct Case {
    std::string uri;
    int status;
    std::string body;
  };
  for (const Case& c : {Case{"kavelo://app/index.html?view=minibar", 200, "<html>page</html>"},
                        Case{"kavelo://app/", 200, "<html>page</html>"},
                        Case{"kavelo://app/missing.js", 404, ""}, Case{"kavelo://app/%zz", 400, ""},
                        Case{"kavelo://other/index.html", 404, ""},
                        Case{"asset://localhost/" + encoded(captures / "a.jpg"), 200, "JPEG"},
                        Case{"asset://localhost/" + encoded(dir.path() / "secret.txt"), 403, ""},
                        Case{"asset://elsewhere/" + encoded(captures / "a.jpg"), 403, ""},
                        Case{"https://example.com/index.html", 403, ""}}) {
    AssetResponse r = serve_shell_request(c.uri, table, captures);
    EXPECT_EQ(r.status, c.status) << c.uri;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.uri;
    }
  }
}

TEST(Bridge, ResponseHeadersCarryTypeAndPolicy) {
  AssetResponse page{200, "text/html; charset=utf-8", "x", "default-src 'self'"};
  EXPECT_EQ(response_header_lines(page),
            "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'self'\r\n"
            "Cache-Control: no-store");
  AssetResponse image{200, "image/jpeg", "x", ""};
  EXPECT_EQ(response_header_lines(image), "Content-Type: image/jpeg\r\nCache-Control: no-store");
}

}  // namespace
}  // namespace kavelo
