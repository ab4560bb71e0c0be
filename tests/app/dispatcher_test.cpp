#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/runtime.h"

namespace kavelo {
namespace {

using json = nlohmann::json;

struct Answer {
  bool handled = false;
  int calls = 0;
  std::optional<Result<std::string>> reply;
  std::thread::id thread;
};

// Dispatches one call and waits (bounded) for its one answer.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() { state.runtime = &runtime; }

  Answer call(const std::string& name, json args) {
    auto answer = std::make_shared<Answer>();
    auto mutex = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    answer->handled = dispatch_command(state, {"main", name, std::move(args)},
                                       [answer, mutex, cv](Result<std::string> r) {
                                         std::lock_guard lock(*mutex);
                                         ++answer->calls;
                                         answer->reply = std::move(r);
                                         answer->thread = std::this_thread::get_id();
                                         cv->notify_all();
                                       });
    std::unique_lock lock(*mutex);
    if (answer->handled) cv->wait_for(lock, std::chrono::seconds(10), [&] { return answer->calls > 0; });
    return *answer;
  }

  AppState state;
  Runtime runtime;  // joined before the state it serves goes away
};

TEST_F(DispatcherTest, NamesMatchWholeAndCaseSensitively) {
  for (const char* name : {"App_state", "app_state ", " app_state", "appstate", "", "APP_STATE", "app_state\n"}) {
    SCOPED_TRACE(name);
    Answer a = call(name, json::object());
    EXPECT_FALSE(a.handled);
    EXPECT_EQ(a.calls, 0);
  }
  EXPECT_EQ(command_not_found("App_state"), "Command App_state not found");
  EXPECT_EQ(command_not_found("app_state "), "Command app_state  not found");
}

TEST_F(DispatcherTest, TwentyNineCommandsSplitFifteenSyncFourteenAsync) {
  const std::vector<std::string> sync = {
      "app_state",    "targets",          "current_target", "pin_target",       "remove_source",
      "open_url",     "show_main_window", "hide_minibar",   "set_settings",     "window_image",
      "adjust_frame", "forget_frame",     "connectors_status", "connector_install", "connector_remove"};
  const std::vector<std::string> async = {"capture_now", "import_files", "sign_in",  "sign_in_with_key", "sign_out",
                                          "account",     "projects",     "project",  "add_room",         "history",
                                          "render",      "animate",      "video_status", "download"};
  EXPECT_EQ(command_names().size(), 29u);
  for (const auto& n : sync) EXPECT_EQ(command_mode(n), CommandMode::Sync) << n;
  for (const auto& n : async) EXPECT_EQ(command_mode(n), CommandMode::Async) << n;
}

TEST_F(DispatcherTest, SyncCommandsAnswerOnTheCallingThreadAsyncOnesOnTheRuntime) {
  Answer sync = call("app_state", json::object());
  ASSERT_TRUE(sync.handled);
  EXPECT_EQ(sync.thread, std::this_thread::get_id());
  Answer async = call("account", json::object());
  ASSERT_TRUE(async.handled);
  ASSERT_EQ(async.calls, 1);
  EXPECT_NE(async.thread, std::this_thread::get_id());
}

// Argument cases: an error text means the dispatcher refused the call before
// any body ran; "" means the arguments were read and the body ran.
struct ArgCase {
  const char* command;
  const char* args;
  const char* error;
};

const ArgCase ARG_CASES[] = {
    // optional integer
    {"pin_target", "{}", ""},
    {"pin_target", R"({"hwnd":null})", ""},
    {"pin_target", R"({"hwnd":-4242})", ""},
    {"pin_target", R"({"hwnd":9223372036854775807})", ""},
    {"pin_target", R"({"hwnd":"12"})",
     "invalid args `hwnd` for command `pin_target`: invalid type: string \"12\", expected i64"},
    {"pin_target", R"({"hwnd":1.5})",
     "invalid args `hwnd` for command `pin_target`: invalid type: floating point `1.5`, expected i64"},
    {"pin_target", R"({"hwnd":9223372036854775808})",
     "invalid args `hwnd` for command `pin_target`: invalid value: integer `9223372036854775808`, expected i64"},
    // required text; undeclared keys ignored
    {"remove_source", "{}", "invalid args `id` for command `remove_source`: command remove_source missing required key id"},
    {"remove_source", R"({"id":"s1","other":[1,2]})", ""},
    {"remove_source", R"({"id":null})",
     "invalid args `id` for command `remove_source`: invalid type: null, expected a string"},
    {"remove_source", R"({"ID":"s1"})",
     "invalid args `id` for command `remove_source`: command remove_source missing required key id"},
    {"open_url", R"({"url":true})",
     "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string"},
    // any JSON value: null is a value
    {"set_settings", R"({"patch":null})", ""},
    {"set_settings", "{}", "invalid args `patch` for command `set_settings`: command set_settings missing required key patch"},
    // four numbers, after the id
    {"adjust_frame", R"({"id":"s1","rect":[0.1,0.1,0.5,0.5]})", ""},
    {"adjust_frame", R"({"id":"s1","rect":[0,1,2,3]})", ""},
    {"adjust_frame", R"({"id":"s1","rect":[0.1,0.1,0.5]})",
     "invalid args `rect` for command `adjust_frame`: invalid length 3, expected an array of length 4"},
    {"adjust_frame", R"({"id":"s1","rect":{"l":0}})",
     "invalid args `rect` for command `adjust_frame`: invalid type: map, expected an array of length 4"},
    {"adjust_frame", R"({"id":"s1","rect":[0.1,0.1,"0.5",0.5]})",
     "invalid args `rect` for command `adjust_frame`: invalid type: string \"0.5\", expected f32"},
    {"adjust_frame", R"({"rect":[0.1]})",
     "invalid args `id` for command `adjust_frame`: command adjust_frame missing required key id"},
    // camelCase keys
    {"forget_frame", R"({"app_key":"blender"})",
     "invalid args `appKey` for command `forget_frame`: command forget_frame missing required key appKey"},
    {"add_room", R"({"name":"Hall"})",
     "invalid args `projectId` for command `add_room`: command add_room missing required key projectId"},
    {"add_room", R"({"projectId":"p","name":"Hall"})", ""},
    // async commands read their arguments on the runtime by the same rules
    {"capture_now", R"({"kind":7})",
     "invalid args `kind` for command `capture_now`: invalid type: integer `7`, expected a string"},
    {"capture_now", R"({"kind":null})", ""},
    {"animate", R"({"imageUrl":"https://x/y.jpg","seconds":"5"})", ""},
    {"animate", R"({"imageUrl":"https://x/y.jpg","imageId":3,"seconds":"5"})",
     "invalid args `imageId` for command `animate`: invalid type: integer `3`, expected a string"},
    {"animate", R"({"imageUrl":"https://x/y.jpg","seconds":5})",
     "invalid args `seconds` for command `animate`: invalid type: integer `5`, expected a string"},
    {"render", "{}", "invalid args `req` for command `render`: command render missing required key req"},
    {"download", R"({"url":"https://x/y.mp4"})",
     "invalid args `name` for command `download`: command download missing required key name"},
    // no argument object at all: commands with arguments fail, others run
    {"remove_source", R"("raw bytes")",
     "invalid args `id` for command `remove_source`: command remove_source expected a value for key id but the IPC "
     "call used a bytes payload"},
    {"capture_now", R"([1,2])",
     "invalid args `kind` for command `capture_now`: command capture_now expected a value for key kind but the IPC "
     "call used a bytes payload"},
    {"app_state", R"("raw bytes")", ""},
};

TEST_F(DispatcherTest, ArgumentTable) {
  for (const auto& c : ARG_CASES) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Answer a = call(c.command, json::parse(c.args));
    ASSERT_TRUE(a.handled);
    ASSERT_EQ(a.calls, 1);
    ASSERT_TRUE(a.reply.has_value());
    if (*c.error) {
      ASSERT_FALSE(a.reply->ok());
      EXPECT_EQ(a.reply->error_text(), c.error);
    } else if (!a.reply->ok()) {
      EXPECT_EQ(a.reply->error_text().rfind("invalid args", 0), std::string::npos) << a.reply->error_text();
    }
  }
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnceUnderConcurrentLoad) {
  std::atomic<int> answers{0};
  std::atomic<int> twice{0};
  std::promise<void> all;
  constexpr int N = 200;
  for (int i = 0; i < N; ++i) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    bool handled = dispatch_command(state, {"main", i % 2 ? "history" : "project", json::object()},
                                    [&, done](Result<std::string>) {
                                      if (done->exchange(true)) ++twice;
                                      if (++answers == N) all.set_value();
                                    });
    ASSERT_TRUE(handled);
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(twice.load(), 0);
}

}  // namespace
}  // namespace kavelo
