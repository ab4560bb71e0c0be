// The render command against the local rendering service, with a fake clock
// for the task wait.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "api/command_fixture.h"
#include "app/commands/render_command.h"
#include "api/text_util.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"
#include "support/system_words.h"

namespace kavelo::testing {
namespace {


// Time that moves only when the render waits.
struct FakeTime {
  // Starts at the clock's zero time point; sleeps counts how often the render waited.
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
  // The lambdas capture this, so the clock is valid only while this FakeTime lives. A sleep
  // advances now by the requested duration at once, so the 420-second timeout is reached without
  // real waiting.
  RenderClock clock() {
    return {[this] { return now; }, [this](std::chrono::steady_clock::duration d) {
              ++sleeps;
              now += d;
            }};
  }
};

class RenderTest : public ServiceCommandTest {
 protected:
  // Signs in first so the service calls are authorised, and creates the captures folder so
  // add_source can write its files there.
  RenderTest() {
    sign_in_with_service_key();
    std::filesystem::create_directories(captures());
  }

  std::filesystem::path captures() { return captures_dir(&folders_); }

  // Writes a small JPEG of the given shade to captures/<id>.jpg and appends the source to the
  // shared list under its mutex, as the render would see a real capture.
  Source add_source(const std::string& id, std::string method = "window", std::uint8_t shade = 120) {
    Source s;
    s.id = id;
    s.path = (captures() / (id + ".jpg")).string();
    s.app = "modeller";
    s.appLabel = "Modeller 3";
    s.method = std::move(method);
    s.aspect = "16:9";
    const auto jpeg = small_jpeg(shade);
    std::ofstream(s.path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                   static_cast<std::streamsize>(jpeg.size()));
    std::lock_guard lock(state_.sources_mutex);
    state_.sources.push_back(s);
    return s;
  }

  // Dereferences without a check, so the id must exist in the list.
  Source source(const std::string& id) {
    std::lock_guard lock(state_.sources_mutex);
    return *find_source(state_.sources, id);
  }

  Reply render(std::vector<std::string> ids, std::string prompt) {
    return kavelo::render(state_, RenderReq{std::move(ids), std::move(prompt)}, time_.clock());
  }

  // The payloads are JSON text, hence the quoted strings in the expectations.
  std::vector<std::string> progress() const { return event_payloads("render-progress"); }

  FakeTime time_;
};

TEST_F(RenderTest, RendersOneSourceWithTwoReferencesAndUploadsEachOnce) {
  add_source("main");
  add_source("ref-a", "upload", 40);
  add_source("ref-b", "connector", 200);
  {
    std::lock_guard lock(state_.settings_mutex);
    // options 9 reaches create_design as 4 in this test, and 0 as 1 in the next.
    state_.settings.options = 9;
    state_.settings.aspect = "4:3";
    state_.settings.resolution = "4k";
    state_.settings.keepGeometry = false;
  }
  // The blanks around the prompt are trimmed for the service but kept in the stored setting.
  const std::string prompt = "  warm oak floor \n";
  auto reply = render({"main", "ref-a", "ref-b"}, prompt);
  ASSERT_TRUE(reply.ok()) << reply.error_text();

  Json answer = *parse_json(*reply);
  EXPECT_EQ(answer["sourceId"], "main");
  EXPECT_EQ(answer["result"]["options"].size(), 4u) << "four versions, from the task's data";
  EXPECT_TRUE(answer["result"]["image_url"].is_string());
  EXPECT_TRUE(answer["result"]["credits_left"].is_number());
  // A successful render announces three stages in order.
  EXPECT_EQ(progress(), (std::vector<std::string>{"\"Uploading\"", "\"Rendering\"", "\"Done\""}));

  // Each source went up once and keeps its address, in memory and on disk.
  ASSERT_EQ(tool_calls("upload_image").size(), 3u);
  // Three uploads for three sources, each as a JPEG.
  for (const auto& upload : tool_calls("upload_image")) EXPECT_EQ(upload["mime_type"], "image/jpeg");
  // Saves are flushed before reading back, so the file on disk reflects the uploaded addresses.
  flush_saves(state_);
  const auto saved = load_sources(&folders_);
  std::vector<std::string> urls;
  for (const char* id : {"main", "ref-a", "ref-b"}) {
    ASSERT_TRUE(source(id).uploadedUrl) << id;
    urls.push_back(*source(id).uploadedUrl);
    ASSERT_NE(find_source(saved, id), nullptr);
    EXPECT_EQ(find_source(saved, id)->uploadedUrl, source(id).uploadedUrl) << id;
  }

  const Json design = tool_calls("create_design").at(0);
  // The first id becomes the room photo and the rest become the references, in order. keepGeometry
  // false selects the preamble built with false.
  EXPECT_EQ(design, (Json{{"aspect_ratio", "4:3"},
                          {"options", 4},
                          {"prompt", render_preamble(source("main"), false) + "warm oak floor"},
                          {"reference_image_urls", {urls[1], urls[2]}},
                          {"resolution", "4k"},
                          {"room_photo_url", urls[0]}}));
  EXPECT_GE(tool_calls("get_task").size(), 1u);
  EXPECT_EQ(time_.sleeps, static_cast<int>(tool_calls("get_task").size())) << "one wait before each poll";
  {
    std::lock_guard lock(state_.settings_mutex);
    EXPECT_EQ(state_.settings.prompt, prompt) << "stored as typed";
  }
  flush_saves(state_);
  EXPECT_EQ(load_settings(&folders_).prompt, prompt);

  // A second render of the same sources uploads nothing.
  ASSERT_TRUE(render({"main", "ref-b"}, "again").ok());
  // The stored addresses are reused, so the upload count stays at three.
  EXPECT_EQ(tool_calls("upload_image").size(), 3u);
  EXPECT_EQ(tool_calls("create_design").at(1)["reference_image_urls"], Json({urls[2]}));
}

TEST_F(RenderTest, RoomAndProjectGoWithTheDesignAndThePhotoIsAddedOnce) {
  add_source("main");
  {
    std::lock_guard lock(state_.settings_mutex);
    state_.settings.projectId = "p-1";
    state_.settings.applyStyle = false;
    state_.settings.roomId = "r-7";
    state_.settings.options = 0;
  }
  ASSERT_TRUE(render({"main"}, "").ok());
  ASSERT_EQ(tool_calls("add_room_photos").size(), 1u);
  const std::string url = *source("main").uploadedUrl;
  // The room receives the uploaded address, and the source records the room so it is not added
  // again.
  EXPECT_EQ(tool_calls("add_room_photos")[0], (Json{{"image_urls", {url}}, {"room_id", "r-7"}}));
  EXPECT_EQ(source("main").savedToRoom, "r-7");
  const Json design = tool_calls("create_design").at(0);
  EXPECT_EQ(design["project_id"], "p-1");
  EXPECT_EQ(design["apply_project_style"], false);
  EXPECT_EQ(design["room_id"], "r-7");
  EXPECT_EQ(design["options"], 1);
  EXPECT_FALSE(design.contains("reference_image_urls")) << "absent, not empty, with one source";

  ASSERT_TRUE(render({"main"}, "").ok());
  // The second render finds savedToRoom already equal to r-7 and skips the call.
  EXPECT_EQ(tool_calls("add_room_photos").size(), 1u) << "already in that room";
}

TEST_F(RenderTest, AFailedRoomPhotoDoesNotStopTheRender) {
  add_source("main");
  {
    std::lock_guard lock(state_.settings_mutex);
    state_.settings.roomId = "r-7";
  }
  // upload passes, add_room_photos is refused, the rest passes.
  service_.faults("mcp", Json::array({{{"kind", "delay"}, {"seconds", 0}}, {{"kind", "error_result"}}}));
  auto reply = render({"main"}, "x");
  ASSERT_TRUE(reply.ok()) << reply.error_text();
  EXPECT_FALSE(source("main").savedToRoom);
}

// Wraps a task in a JSON-RPC reply with the task as structuredContent, the shape a tool call
// answers with.
std::string task_reply(const Json& task) {
  return dump_json(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"structuredContent", task}}}});
}

TEST_F(RenderTest, TaskOutcomes) {
  add_source("main");
  // This render caches the upload address, so in each case below the first fault entry, a pass,
  // goes to create_design and the remaining entries answer the get_task polls in order.
  ASSERT_TRUE(render({"main"}, "x").ok());  // uploads once; the cases below go straight to create_design
  struct Case {
    const char* name;
    std::vector<Json> task_replies;  // get_task answers after create_design
    std::optional<Json> result;
    const char* error;
  };
  auto pass = Json{{"kind", "delay"}, {"seconds", 0}};
  auto task = [](const Json& t) { return Json{{"kind", "reply"}, {"status", 200}, {"body", task_reply(t)}}; };
  // A failed task's error text is passed through even when empty, and a missing text gives the
  // default message. A done task without a result yields null. A result holding data yields that
  // data. A status that is not done or failed, including a number, keeps the polling going.
  const std::vector<Case> cases = {
      {"failed with the service's text", {task({{"status", "failed"}, {"error", "No credits left."}})}, {}, "No credits left."},
      {"failed with an empty text", {task({{"status", "failed"}, {"error", ""}})}, {}, ""},
      {"failed without a text", {task({{"status", "failed"}})}, {}, "The render failed; credits were returned."},
      {"done without a result", {task({{"status", "running"}}), task({{"status", "done"}})}, Json(nullptr), nullptr},
      {"done with a plain result", {task({{"status", "done"}, {"result", {{"image_url", "u"}}}})},
       Json{{"image_url", "u"}}, nullptr},
      {"unknown status, then done", {task({{"status", "queued"}}), task({{"status", 5}}),
                                     task({{"status", "done"}, {"result", {{"data", {1, 2}}}}})},
       Json{1, 2}, nullptr},
  };
  for (const auto& c : cases) {
    Json faults = Json::array({pass});
    for (const auto& r : c.task_replies) faults.push_back(r);
    service_.faults("mcp", faults);
    auto reply = render({"main"}, "x");
    if (c.error) {
      ASSERT_FALSE(reply.ok()) << c.name;
      EXPECT_EQ(reply.error_text(), c.error) << c.name;
    } else {
      ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error_text();
      EXPECT_EQ(parse_json(*reply).value()["result"], *c.result) << c.name;
    }
  }
}

TEST_F(RenderTest, ADesignWithoutARunningTaskIsTheResult) {
  add_source("main");
  ASSERT_TRUE(render({"main"}, "x").ok());
  const int polls = static_cast<int>(tool_calls("get_task").size());
  const Json created = {{"task_id", "t-1"}, {"status", "queued"}, {"extra", true}};
  // The create_design answer is returned whole as the result, and the poll count proves no
  // get_task followed.
  service_.faults("mcp", Json::array({{{"kind", "reply"}, {"status", 200}, {"body", task_reply(created)}}}));
  auto reply = render({"main"}, "x");
  ASSERT_TRUE(reply.ok()) << reply.error_text();
  EXPECT_EQ(parse_json(*reply).value()["result"], created);
  EXPECT_EQ(static_cast<int>(tool_calls("get_task").size()), polls) << "no polling";
}

TEST_F(RenderTest, GivesUpOnceMoreThan420SecondsHavePassed) {
  add_source("main");
  // The service is set to keep the task unfinished for far longer than the render waits.
  service_.settings({{"task_polls", 100000}});
  auto reply = render({"main"}, "x");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error_text(), "The render is taking unusually long. It will appear in your Library when done.");
  // The 84th reply comes at exactly 420 s and does not end the wait; the 85th does.
  EXPECT_EQ(tool_calls("get_task").size(), 85u);
  // A timeout ends without the "Done" stage.
  EXPECT_EQ(progress(), (std::vector<std::string>{"\"Uploading\"", "\"Rendering\""}));
}

TEST_F(RenderTest, FailuresBeforeTheDesign) {
  add_source("main");
  add_source("gone");
  add_source("new-1");
  add_source("new-2");
  // The source named "gone" stays in the list but its file is deleted, so reading it fails with
  // ENOENT.
  std::filesystem::remove(source("gone").path);
  struct Case {
    std::vector<std::string> ids;
    Json faults;
    std::string error;
    std::vector<std::string> events;
  };
  // An empty list and an unknown single id fail before any stage is announced. A mix of a known
  // and an unknown id fails after "Uploading". An upload reply without an address gives "Upload
  // failed", and a 401 reply gives "signed_out".
  const std::vector<Case> cases = {
      {{}, nullptr, "Capture a view or add an image first.", {}},
      {{"nope"}, nullptr, "Source not found", {}},
      {{"main", "nope"}, nullptr, "A source was removed; pick it again.", {"\"Uploading\""}},
      {{"gone"}, nullptr, "Couldn't read the capture: " + system_words(ENOENT, /* ERROR_FILE_NOT_FOUND */ 2),
       {"\"Uploading\""}},
      {{"new-1"},
       Json::array({{{"kind", "reply"}, {"status", 200}, {"body", task_reply({{"image_id", "x"}})}}}),
       "Upload failed",
       {"\"Uploading\""}},
      {{"new-2"}, Json::array({{{"kind", "reply"}, {"status", 401}, {"body", "{}"}}}), "signed_out", {"\"Uploading\""}},
  };
  for (const auto& c : cases) {
    // Events are cleared per case so each case's progress is checked alone.
    app_.clear();
    if (!c.faults.is_null()) service_.faults("mcp", c.faults);
    auto reply = render(c.ids, "x");
    ASSERT_FALSE(reply.ok()) << c.error;
    EXPECT_EQ(reply.error_text(), c.error);
    EXPECT_EQ(progress(), c.events) << c.error;
  }
  // None of the failures reached create_design.
  EXPECT_TRUE(tool_calls("create_design").empty());
}

TEST_F(RenderTest, OnlyTheFirstFiveSourcesAreUsed) {
  std::vector<std::string> ids;
  // Seven sources with shades 0 to 120 in steps of 20. Only the first five are uploaded, so one
  // room photo and four references go out, and s5 never gets an address.
  for (int i = 0; i < 7; ++i) ids.push_back(add_source("s" + std::to_string(i), "window", 20 * i).id);
  ASSERT_TRUE(render(ids, "x").ok());
  EXPECT_EQ(tool_calls("upload_image").size(), 5u);
  EXPECT_EQ(tool_calls("create_design").at(0)["reference_image_urls"].size(), 4u);
  EXPECT_FALSE(source("s5").uploadedUrl);
}

TEST(RenderPromptTest, PreamblesAndTheCut) {
  Source window;
  window.method = "window";
  window.appLabel = "Modeller";
  Source upload;
  upload.method = "upload";
  const std::string keep = render_preamble(window, true);
  const std::string free = render_preamble(window, false);
  // The kept-geometry preamble is a 52-byte head, the 8-byte label and a 188-byte tail. The free
  // variant has a 171-byte tail.
  EXPECT_EQ(keep.size(), 52 + 8 + 188u);
  EXPECT_EQ(free.size(), 52 + 8 + 171u);
  EXPECT_EQ(keep.substr(52, 8), "Modeller");
  EXPECT_EQ(render_preamble(upload, true).size(), 76u);
  // Uploads get a 76-byte preamble only when keeping geometry, and none otherwise.
  EXPECT_EQ(render_preamble(upload, false), "");

  // A prompt of blanks only falls back to the default prompt.
  EXPECT_EQ(render_prompt(upload, false, "   "), DEFAULT_RENDER_PROMPT);
  EXPECT_EQ(render_prompt(upload, false, "\u3000\u00a0 loft \u2029"), "loft") << "Unicode blanks are trimmed";
  EXPECT_EQ(render_prompt(upload, true, "loft"), render_preamble(upload, true) + "loft");

  // 5,000 characters, each outside the Basic Multilingual Plane (four bytes):
  // the text is cut after 3,400 characters, never inside one.
  std::string long_prompt;
  for (int i = 0; i < 5000; ++i) long_prompt += "\U0001F3E0";
  const std::string cut = render_prompt(window, true, long_prompt);
  EXPECT_EQ(cut.substr(0, keep.size()), keep);
  // keep is 52 + 8 + 188 = 248 bytes of one-byte characters, so 3400 - 248 = 3152 four-byte
  // characters remain, 12,608 bytes, for 12,856 bytes in all.
  EXPECT_EQ(cut.size(), keep.size() + (3400 - keep.size()) * 4);
  // Taking up to 5,000 characters returns the cut unchanged, which holds only if the cut is whole
  // UTF-8 characters, 3,400 of them.
  EXPECT_EQ(api::first_chars(cut, 5000), cut);
}

TEST_F(RenderTest, TheDispatcherReadsTheRequestRecord) {
  add_source("main");
  // One poll finishes the task, so any case that reached the command would end quickly.
  service_.settings({{"task_polls", 1}});
  struct Case {
    Json req;
    const char* error;  // null: reaches the command
  };
  // A two-element array is read positionally as ids and prompt, and an unknown field is ignored. A
  // missing prompt or ids given as a string fail in the dispatcher with these exact texts.
  const std::vector<Case> cases = {
      {Json::array({Json::array(), "x"}), "Capture a view or add an image first."},
      {{{"sourceIds", Json::array()}, {"prompt", "x"}, {"other", 1}}, "Capture a view or add an image first."},
      {{{"sourceIds", Json::array()}}, "invalid args `req` for command `render`: missing field `prompt`"},
      {{{"sourceIds", "main"}, {"prompt", "x"}},
       "invalid args `req` for command `render`: invalid type: string \"main\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto reply = call("render", {{"req", c.req}});
    ASSERT_FALSE(reply.ok()) << c.req.dump();
    EXPECT_EQ(reply.error_text(), c.error) << c.req.dump();
  }
}

}  // namespace
}  // namespace kavelo::testing
