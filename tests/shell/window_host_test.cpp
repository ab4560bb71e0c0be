#include "shell/window_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backends/fake/window_host_fake.h"

namespace kavelo {
namespace {

using fake_backend::FakeWindowHost;
using namespace std::chrono_literals;
using Log = std::vector<std::string>;

platform::WindowConfig window(const std::string& label, const std::string& page, bool visible = true) {
  platform::WindowConfig c;
  c.label = label;
  c.page = page;
  c.visible = visible;
  return c;
}

WindowHostOptions options(std::vector<platform::WindowConfig> windows, WindowOpAllowList allowed = {}) {
  WindowHostOptions o;
  o.windows = std::move(windows);
  o.allowed_window_ops = std::move(allowed);
  return o;
}

// Runs each stage on the user-interface thread, each once everything the
// stage before it posted has run, then quits with 0. A host that never gets
// there is made to quit with -1 after a while, so a hang fails the test.
int run_stages(FakeWindowHost& host, std::vector<std::function<void()>> stages) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, 30s, [&] { return done; })) host.quit(-1);
  });
  std::function<void(std::size_t)> step = [&](std::size_t i) {
    if (i == stages.size()) return host.quit(0);
    stages[i]();
    host.post_to_ui([&step, i] { step(i + 1); });
  };
  const int code = host.run([&] { step(0); });
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watchdog.join();
  return code;
}

// The log's entries from `from` on.
Log since(const FakeWindowHost& host, std::size_t from) {
  Log log = host.log();
  return Log(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(WindowHost, MakesTheConfiguredWindowsAndLoadsTheirPagesBeforeOnReady) {
  FakeWindowHost host(options({window("main", "index.html"), window("minibar", "index.html?view=minibar", false)}));
  Log seen;
  bool both = false;
  EXPECT_EQ(run_stages(host, {[&] {
              seen = host.log();
              both = host.has_window("main") && host.has_window("minibar");
            }}),
            0);
  EXPECT_TRUE(both);
  EXPECT_EQ(seen, (Log{"create main", "load main kavelo://app/index.html", "show main", "create minibar",
                       "load minibar kavelo://app/index.html?view=minibar"}));
}

TEST(WindowHost, AFailedStartSkipsOnReadyAndEndsTheLoopWithOne) {
  FakeWindowHost host(options({window("main", "index.html")}));
  host.fail_start = true;
  bool ran = false;
  EXPECT_EQ(host.run([&] { ran = true; }), 1);
  EXPECT_FALSE(ran);
}

TEST(WindowHost, OperationsFromAnyThreadRunOnTheUiThreadInTheOrderGiven) {
  FakeWindowHost host(options({window("main", "index.html")}));
  std::vector<Status> results;
  bool off_ui = true;
  std::size_t before = 0;
  Log after;
  bool ui_here = false, bar = false;
  run_stages(host, {[&] {
                      before = host.log().size();
                      std::thread([&] {
                        off_ui = !host.on_ui_thread();
                        results = {host.hide("main"),
                                   host.show("main"),
                                   host.focus("main"),
                                   host.unminimize("main"),
                                   host.create_window(window("minibar", "index.html?view=minibar")),
                                   host.show("nope"),
                                   host.create_window(window("main", "index.html"))};
                      }).join();
                    },
                    [&] {
                      ui_here = host.on_ui_thread();
                      after = since(host, before);
                      bar = host.has_window("minibar");
                    }});
  EXPECT_TRUE(off_ui);
  EXPECT_TRUE(ui_here);
  ASSERT_EQ(results.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(results[i].ok()) << i << ": " << results[i].error_text();
  EXPECT_EQ(results[5].error_text(), "no window nope");
  EXPECT_EQ(results[6].error_text(), "a window main exists already");
  EXPECT_EQ(after, (Log{"hide main", "show main", "focus main", "unminimize main", "create minibar",
                        "load minibar kavelo://app/index.html?view=minibar", "show minibar"}));
  EXPECT_TRUE(bar);
}

TEST(WindowHost, AWindowThatGoesIsForgottenAndItsLabelFreeAgain) {
  FakeWindowHost host(options({window("main", "index.html")}));
  host.refuse_windows = {"minibar"};
  bool gone = false, back = false, bar = true;
  Status show, close_handler, again, refused;
  run_stages(host, {[&] {
                      host.native_window_goes("main");
                      gone = !host.has_window("main");
                      show = host.show("main");
                      close_handler = host.set_close_handler("main", [] { return true; });
                      again = host.create_window(window("main", "index.html"));
                      refused = host.create_window(window("minibar", "index.html?view=minibar"));
                    },
                    [&] {
                      back = host.has_window("main");
                      bar = host.has_window("minibar");
                    }});
  EXPECT_TRUE(gone);
  EXPECT_EQ(show.error_text(), "no window main");
  EXPECT_EQ(close_handler.error_text(), "no window main");
  EXPECT_TRUE(again.ok() && refused.ok());
  EXPECT_TRUE(back) << "a label is free again once its window went";
  EXPECT_FALSE(bar) << "a window that could not be made is not kept";
  const Log log = host.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "create main"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "load minibar kavelo://app/index.html?view=minibar"), 0);
}

TEST(WindowHost, PageOperationNamesMapToTheirOperations) {
  const std::pair<std::string_view, std::optional<WindowOp>> cases[] = {
      {"show", WindowOp::Show},
      {"hide", WindowOp::Hide},
      {"setFocus", WindowOp::Focus},
      {"minimize", WindowOp::Minimize},
      {"toggleMaximize", WindowOp::ToggleMaximize},
      {"startDragging", WindowOp::StartDragging},
      {"close", WindowOp::Close},
      // The program's own operations, and near misses, are no page operations.
      {"unminimize", std::nullopt},
      {"focus", std::nullopt},
      {"Close", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, op] : cases) EXPECT_EQ(page_window_op(name), op) << name;
}

TEST(WindowHost, APageOperationRunsOnItsWindowAfterTheReplyAndOnlyWhenAllowed) {
  struct Case {
    std::string op;
    std::optional<std::string> done;  // what the backend is asked for
    bool ok = true;                    // the reply
  };
  const Case cases[] = {
      {"minimize", "minimize main"},
      {"toggleMaximize", "toggleMaximize main"},
      {"startDragging", "startDragging main"},
      {"setFocus", "focus main"},
      {"hide", "hide main"},
      {"show", "show main"},
      {"unminimize", std::nullopt},     // allowed, but no operation of a page
      {"setSize", std::nullopt, false}, // not allowed for this window
  };
  WindowOpAllowList allowed = {
      {"main", {"minimize", "toggleMaximize", "startDragging", "setFocus", "hide", "show", "unminimize", "close"}}};
  FakeWindowHost host(options({window("main", "index.html")}, allowed));
  int id = 0;
  std::vector<Log> results;
  Log closed_kept, closed;
  bool kept = false, gone = false;
  run_stages(host, {[&] {
                       for (const Case& c : cases) {
                         const std::size_t before = host.log().size();
                         host.page_sends("main", "kavelo://app/index.html",
                                         R"({"kind":"window","id":)" + std::to_string(++id) + R"(,"op":")" + c.op +
                                             R"("})");
                         results.push_back(since(host, before));
                       }
                       ASSERT_TRUE(host.set_close_handler("main", [] { return true; }).ok());
                     },
                     [&] {
                       std::size_t before = host.log().size();
                       host.page_sends("main", "kavelo://app/index.html", R"({"kind":"window","id":90,"op":"close"})");
                       closed_kept = since(host, before);
                       kept = host.has_window("main");
                       ASSERT_TRUE(host.set_close_handler("main", [] { return false; }).ok());
                       before = host.log().size();
                       host.page_sends("main", "kavelo://app/index.html", R"({"kind":"window","id":91,"op":"close"})");
                       closed = since(host, before);
                       gone = !host.has_window("main");
                     }});
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Log& got = results[i];
    SCOPED_TRACE(c.op);
    ASSERT_EQ(got.size(), c.done ? 2u : 1u) << ::testing::PrintToString(got);
    EXPECT_TRUE(got[0].starts_with("evaluate main ")) << got[0];
    EXPECT_TRUE(contains(got[0], R"("id":)" + std::to_string(i + 1) + (c.ok ? R"(,"ok":true)" : R"(,"ok":false)")))
        << got[0];
    if (c.done) {
      EXPECT_EQ(got[1], *c.done);
    }
  }
  ASSERT_EQ(closed_kept.size(), 2u);
  EXPECT_EQ(closed_kept[1], "close main");
  EXPECT_TRUE(kept) << "the close handler keeps the window";
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_EQ(closed[1], "close main");
  EXPECT_EQ(closed[2], "destroyed main");
  EXPECT_TRUE(gone);
}

TEST(WindowHost, RepliesGoToTheCallingWindowAndEventsToEveryPage) {
  FakeWindowHost host(options({window("main", "index.html"), window("minibar", "index.html?view=minibar")}));
  std::vector<std::string> callers;
  platform::CommandResponder later;
  host.set_command_handler([&](platform::CommandRequest call, platform::CommandResponder respond) {
    if (call.name != "app_state") return false;
    callers.push_back(call.window);
    later = std::move(respond);
    return true;
  });
  std::size_t before = 0;
  Log after;
  run_stages(host, {[&] {
                      before = host.log().size();
                      host.page_sends("minibar", "kavelo://app/index.html?view=minibar",
                                      R"({"kind":"call","id":3,"cmd":"app_state"})");
                      // Not ours: not heard, not answered.
                      host.page_sends("main", "https://example.com/", R"({"kind":"call","id":4,"cmd":"app_state"})");
                      // A command answers from a worker thread.
                      std::thread([&] { later(std::string(R"({"signedIn":true})")); }).join();
                      std::thread([&] {
                        host.emit("sources-changed", "[]");
                        host.emit("broken", "{not json");
                      }).join();
                    },
                    [&] { after = since(host, before); }});
  EXPECT_EQ(callers, std::vector<std::string>{"minibar"});
  ASSERT_EQ(after.size(), 3u) << ::testing::PrintToString(after);
  EXPECT_TRUE(after[0].starts_with("evaluate minibar ")) << after[0];
  EXPECT_TRUE(contains(after[0], R"({"kind":"reply","id":3,"ok":true,"value":{"signedIn":true}})")) << after[0];
  EXPECT_TRUE(contains(after[0], "__KAVELO_IPC_RECEIVE__"));
  const std::string event = R"({"kind":"event","event":"sources-changed","payload":[]})";
  EXPECT_TRUE(after[1].starts_with("evaluate main ") && contains(after[1], event)) << after[1];
  EXPECT_TRUE(after[2].starts_with("evaluate minibar ") && contains(after[2], event)) << after[2];
}

// Messages the page awaits: answered through their own reply, never a script.
TEST(WindowHost, AnAwaitedMessageIsAnsweredOnceThroughItsOwnReply) {
  WindowOpAllowList allowed = {{"main", {"minimize", "emit"}}};
  FakeWindowHost host(options({window("main", "index.html"), window("minibar", "index.html?view=minibar")}, allowed));
  platform::CommandResponder later;
  host.set_command_handler([&](platform::CommandRequest call, platform::CommandResponder respond) {
    if (call.name == "now") {
      respond(std::string("1"));
    } else if (call.name == "later") {
      later = std::move(respond);
    } else {
      return false;
    }
    return true;
  });
  const std::string page = "kavelo://app/index.html";
  const std::string event = receive_script(R"({"kind":"event","event":"e","payload":5})");
  std::size_t before = 0;
  Log sync, async;
  run_stages(host, {[&] {
                      before = host.log().size();
                      host.page_sends("main", page, R"({"kind":"call","id":1,"cmd":"now"})", true);
                      host.page_sends("main", page, R"({"kind":"call","id":2,"cmd":"nope"})", true);
                      host.page_sends("main", page, R"({"kind":"window","id":3,"op":"minimize"})", true);
                      host.page_sends("main", page, R"({"kind":"emit","id":4,"event":"e","payload":5})", true);
                      host.page_sends("minibar", page, R"({"kind":"call","id":5,"cmd":"later"})", true);
                      sync = since(host, before);
                      before = host.log().size();
                    },
                    [&] {
                      // Answered twice from a worker thread: once reaches the page.
                      std::thread([&] {
                        later(std::string(R"({"a":1})"));
                        later(std::string("2"));
                        later = nullptr;
                      }).join();
                    },
                    [&] { async = since(host, before); }});
  EXPECT_EQ(sync, (Log{
                      R"(answer main {"kind":"reply","id":1,"ok":true,"value":1})",
                      "reply freed main",
                      R"(answer main {"kind":"reply","id":2,"ok":false,"error":"Command nope not found"})",
                      "reply freed main",
                      // A window operation is answered before it runs.
                      R"(answer main {"kind":"reply","id":3,"ok":true,"value":null})",
                      "minimize main",
                      "reply freed main",
                      // Events still go to every page as a script.
                      "evaluate main " + event,
                      "evaluate minibar " + event,
                      R"(answer main {"kind":"reply","id":4,"ok":true,"value":null})",
                      "reply freed main",
                  }));
  EXPECT_EQ(async, (Log{R"(answer minibar {"kind":"reply","id":5,"ok":true,"value":{"a":1}})", "reply freed minibar"}));
}

TEST(WindowHost, AReplyToAPageThatWentIsDroppedAndFreedOnTheUiThread) {
  struct Case {
    const char* name;
    std::function<void(FakeWindowHost&)> meanwhile;  // on the user-interface thread, before the answer
    bool answer = true;                              // else the command lets go of its responder unanswered
    std::string_view sender = "kavelo://app/index.html?view=minibar";
  };
  const Case cases[] = {
      {"the window closed", [](FakeWindowHost& h) { h.native_window_goes("minibar"); }},
      {"the page navigated", [](FakeWindowHost& h) { h.page_navigates("minibar"); }},
      {"a new window took the label",
       [](FakeWindowHost& h) {
         h.native_window_goes("minibar");
         ASSERT_TRUE(h.create_window(window("minibar", "index.html?view=minibar")).ok());
       }},
      {"never answered", [](FakeWindowHost&) {}, false},
      {"a foreign page", [](FakeWindowHost&) {}, true, "https://example.com/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowHost host(options({window("minibar", "index.html?view=minibar")}));
    platform::CommandResponder later;
    host.set_command_handler([&](platform::CommandRequest, platform::CommandResponder respond) {
      later = std::move(respond);
      return true;
    });
    std::size_t before = 0;
    run_stages(host, {[&] {
                        before = host.log().size();
                        host.page_sends("minibar", c.sender, R"({"kind":"call","id":1,"cmd":"x"})", true);
                        c.meanwhile(host);
                      },
                      [&] {
                        // The last hold on the reply ends on a worker thread.
                        std::thread([&] {
                          if (later && c.answer) later(std::string("1"));
                          later = nullptr;
                        }).join();
                      },
                      [] {}});
    Log after = since(host, before);
    std::erase_if(after, [](const std::string& l) { return !l.starts_with("answer ") && !l.starts_with("reply "); });
    EXPECT_EQ(after, Log{"reply freed minibar"});
  }
}

// The page numbers its calls from 1 again after every load: a call left open
// across a new page must not answer the new page's call of the same id.
TEST(WindowHost, AScriptReplyReachesOnlyThePageThatAsked) {
  struct Case {
    const char* name;
    std::string label;
    std::function<void(FakeWindowHost&)> meanwhile;  // on the user-interface thread, between the two calls
  };
  const Case cases[] = {
      {"the page's process ended and it was loaded again", "main",
       [](FakeWindowHost& h) { h.page_process_ends("main"); }},
      {"the page navigated", "main", [](FakeWindowHost& h) { h.page_navigates("main"); }},
      {"the window was made again under the same label", "minibar",
       [](FakeWindowHost& h) {
         h.native_window_goes("minibar");
         ASSERT_TRUE(h.create_window(window("minibar", "index.html?view=minibar")).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowHost host(options({window("main", "index.html"), window("minibar", "index.html?view=minibar")}));
    std::vector<platform::CommandResponder> open;
    host.set_command_handler([&](platform::CommandRequest, platform::CommandResponder respond) {
      open.push_back(std::move(respond));
      return true;
    });
    const std::string page = c.label == "main" ? "kavelo://app/index.html" : "kavelo://app/index.html?view=minibar";
    std::size_t before = 0;
    Log after;
    run_stages(host, {[&] {
                        host.page_sends(c.label, page, R"({"kind":"call","id":1,"cmd":"render"})");
                        c.meanwhile(host);
                      },
                      [&] {
                        host.page_sends(c.label, page, R"({"kind":"call","id":1,"cmd":"app_state"})");
                        before = host.log().size();
                        // Both answer from a worker thread, the old call first.
                        ASSERT_EQ(open.size(), 2u);
                        std::thread([&] {
                          open[0](std::string(R"("old")"));
                          open[1](std::string(R"("new")"));
                        }).join();
                      },
                      [&] { after = since(host, before); }});
    std::erase_if(after, [](const std::string& l) { return !l.starts_with("evaluate "); });
    EXPECT_EQ(after, Log{"evaluate " + c.label + " " + receive_script(R"({"kind":"reply","id":1,"ok":true,"value":"new"})")});
  }
}

TEST(ReloadBudget, AtMostThreeReloadsInAnyMinute) {
  using Clock = ReloadBudget::Clock;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> times;
    std::vector<bool> allowed;
  };
  const Case cases[] = {
      {"three at once, the fourth refused", {0ms, 1ms, 2ms, 3ms}, {true, true, true, false}},
      {"a minute to the millisecond still counts", {0ms, 1ms, 2ms, 60000ms}, {true, true, true, false}},
      {"past a minute the oldest no longer counts", {0ms, 1ms, 2ms, 60001ms}, {true, true, true, true}},
      {"refusals are not counted", {0ms, 10s, 20s, 30s, 40s, 60001ms, 60002ms},
       {true, true, true, false, false, true, false}},
      {"spread out, every one", {0ms, 30s, 60s, 90s, 120s, 150s}, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadBudget budget;
    const Clock::time_point start = Clock::now();
    std::vector<bool> got;
    for (auto t : c.times) got.push_back(budget.take(start + t));
    EXPECT_EQ(got, c.allowed);
  }
}

TEST(WindowHost, APageThatKeepsEndingIsReloadedThreeTimesAndEachWindowCountsItsOwn) {
  FakeWindowHost host(options({window("main", "index.html"), window("minibar", "index.html?view=minibar")}));
  std::size_t before = 0;
  Log after;
  run_stages(host, {[&] {
                      before = host.log().size();
                      for (int i = 0; i < 4; ++i) host.page_process_ends("main");
                      host.page_process_ends("minibar");
                      host.page_process_ends("nope");
                    },
                    [&] { after = since(host, before); }});
  EXPECT_EQ(after, (Log{"reload main", "reload main", "reload main", "reload minibar"}));
}

TEST(BridgeScript, EachTransportReachesItsOwnObjectAndDefinesTheOneWayOut) {
  struct Case {
    PageTransport transport;
    std::string_view object;
    std::string_view other;
  };
  const Case cases[] = {
      {PageTransport::WebKitMessageHandler, "window.webkit.messageHandlers.kavelo", "chrome"},
      {PageTransport::ChromeWebView, "window.chrome.webview", "webkit"},
  };
  for (const Case& c : cases) {
    const std::string script = bridge_script(c.transport);
    SCOPED_TRACE(script);
    EXPECT_TRUE(contains(script, c.object));
    EXPECT_FALSE(contains(script, c.other));
    // Defined once, frozen, and not replaceable by a page script.
    EXPECT_TRUE(contains(script, "Object.defineProperty(window, '__KAVELO_IPC__'"));
    EXPECT_TRUE(contains(script, "Object.freeze("));
    EXPECT_TRUE(contains(script, "writable: false") && contains(script, "configurable: false"));
    // Only text crosses, through the transport itself (WebKit wants it as `this`).
    EXPECT_TRUE(contains(script, "transport.postMessage(String(text))"));
    EXPECT_EQ(std::count(script.begin(), script.end(), '{'), std::count(script.begin(), script.end(), '}'));
    EXPECT_EQ(std::count(script.begin(), script.end(), '('), std::count(script.begin(), script.end(), ')'));
  }
}

}  // namespace
}  // namespace kavelo
