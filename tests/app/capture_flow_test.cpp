// The capture routine and job over scripted windows, a scripted grabber and
// the link's tables, with a scripted connector where one is needed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/commands/capture_routine.h"
#include "backends/fake/screen_grabber_fake.h"
#include "backends/fake/window_system_fake.h"
#include "capture/image_jpeg.h"
#include "hub/link.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_backend::FakeScreenGrabber;
using fake_backend::FakeWindowSystem;
using fake_backend::SessionScript;
using json = nlohmann::json;

// The capture target's window id and process id. Connector keys written out as "3dsmax:100" below
// must agree with MAX_PID.
constexpr WindowId MAX_WINDOW = 10;
constexpr std::uint32_t MAX_PID = 100;

// A window picture like a modelling program's: light bars, dark side panels
// and a bluish view in the middle.
platform::RgbaImage painted_window(std::uint32_t w, std::uint32_t h) {
  // Starts as uniform grey 58 in every channel. fill writes only the three colour channels of each
  // pixel and leaves alpha as solid_image set it.
  auto img = fake_backend::solid_image(w, h, 58, 58, 58);
  auto fill = [&](std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b, std::uint8_t v0,
                  std::uint8_t v1, std::uint8_t v2) {
    for (auto y = t; y < b; ++y) {
      for (auto x = l; x < r; ++x) {
        // Four bytes per pixel in rows of w, so pixel (x, y) starts at (y * w + x) * 4. The size_t
        // cast keeps that product from being computed in 32 bits.
        auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        p[0] = v0, p[1] = v1, p[2] = v2;
      }
    }
  };
  // Only when w is at least 400 and h at least 100 do w - 160 and h - 20 stay above their starting
  // bounds without wrapping; smaller pictures stay plain grey.
  if (w < 400 || h < 100) return img;
  fill(0, 0, w, 40, 230, 230, 230);
  // For 800 by 600, the light bar covers rows 0 to 39 across the full width, and the bluish view
  // covers x 160 to 639 over rows 40 to 579.
  fill(160, 40, w - 160, h - 20, 120, 130, 160);
  return img;
}

std::string jpeg_bytes(std::uint32_t w, std::uint32_t h) {
  // A decodable picture of a known size, used as the image of each saved view that a scripted
  // connector sends.
  auto img = fake_backend::solid_image(w, h, 90, 140, 200);
  auto bytes = encode_jpeg(img, 90);
  return std::string(bytes->begin(), bytes->end());
}

// Everything one capture needs, fresh for each case.
class Rig {
 public:
  explicit Rig(const std::string& name = "", bool with_link = true) {
    // The folder name joins the process id, the running test's name and the case suffix, so loop
    // cases and parallel test processes never share a folder. Leftovers from an earlier run are
    // removed first.
    root = fs::temp_directory_path() /
           ("kavelo-capture-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + name);
    fs::remove_all(root);
    folders = std::make_unique<fake_backend::FakeKnownFolders>(root);

    // describe_window below reads this window and its process path to fill in the tracker's
    // target.
    ws.set_process_path(MAX_PID, "C:\\Program Files\\Autodesk\\3ds Max 2024\\3dsmax.exe");
    ws.put(MAX_WINDOW,
           fake_backend::program_window(MAX_PID, "3DSMAX", "house.max - Autodesk 3ds Max 2024", {0, 0, 800, 600}));
    // One scripted session that yields a single 800 by 600 painted frame.
    grabber.sessions = {SessionScript{SessionScript::Kind::frame, {}, painted_window(800, 600), 0, 0}};

    state.tracker = std::make_shared<TrackerState>();
    // Described at the window's centre, 400 by 300 inside its 800 by 600 rectangle. The foreground
    // is set to the same target.
    state.tracker->last_app = describe_window(ws, MAX_WINDOW, platform::Point{400, 300});
    state.tracker->last_foreground = state.tracker->last_app;
    // The long edge that sources are sized to. In the first test, the 800 by 600 window comes out
    // as 1024 by 576.
    state.settings.longEdge = 1024;
    state.platform.app = &app;
    state.platform.folders = folders.get();
    state.platform.windows = &ws;
    state.platform.grabber = &grabber;
    // The link always exists so the connector helpers can fill its tables. It is installed in
    // state only when with_link is true, which is how the "no link" case gets its error.
    link = std::make_shared<Link>();
    if (with_link) state.link.set(link);
  }
  ~Rig() {
    flush_saves(state);
    fs::remove_all(root);
  }
  // Not copyable: state holds raw pointers to this Rig's own folders, window system, grabber and
  // app handle, so a copy would point back into the original.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Reads the rig's timeouts at call time, so a case shortens one before calling capture().
  Result<CaptureResult> capture(CaptureMode mode = CaptureMode::capture) {
    return run_capture(state, mode, timeouts);
  }

  void add_live_connector(const std::string& app, std::uint32_t pid) {
    // Under live_mutex, makes the link list a connector for app and pid, seen just now, under the
    // key that connector_key builds.
    std::lock_guard lock(link->live_mutex);
    LiveConnector c;
    c.app = app;
    c.pid = pid;
    c.lastSeen = std::chrono::steady_clock::now();
    link->live[connector_key(app, pid)] = c;
  }

  // Plays a connector: waits for a job under `key`, takes it off the queue,
  // then lets `answer` deal with the job's waiter.
  std::thread connector(std::string key, std::function<void(JobWaiter&, const ConnectorJob&)> answer) {
    // The thread captures this, so the Rig must outlive it; every caller joins the thread while
    // its Rig still exists.
    return std::thread([this, key, answer] {
      std::optional<ConnectorJob> job;
      // Polls up to 5000 times with 2 ms pauses, about ten seconds in all, for a job under key.
      for (int i = 0; i < 5000 && !job; ++i) {
        {
          // The queue lock is held only inside this block, so the sleep below never keeps the
          // capture from queuing its job.
          std::lock_guard lock(link->queues_mutex);
          auto it = link->queues.find(key);
          if (it != link->queues.end() && !it->second.empty()) {
            job = it->second.front();
            it->second.pop_front();
          }
        }
        if (!job) std::this_thread::sleep_for(2ms);
      }
      // With no job in time, the thread ends without answering, and the capture meets its own
      // time-out.
      if (!job) return;
      // Holding waiters_mutex keeps the waiter from being removed while answer works on it.
      std::lock_guard lock(link->waiters_mutex);
      auto it = link->waiters.find(job->id);
      // If the capture has already dropped its waiter, answer is not called.
      if (it != link->waiters.end()) answer(it->second, *job);
    });
  }

  std::vector<std::string> files_in_captures() const {
    // Sorted names in the captures folder under the rig's root; empty when nothing has created the
    // folder yet.
    std::vector<std::string> names;
    const auto dir = root / "roaming" / "Kavelo" / "captures";
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  std::unique_ptr<fake_backend::FakeKnownFolders> folders;
  FakeWindowSystem ws;
  FakeScreenGrabber grabber;
  fake_backend::FakeAppHandle app;
  std::shared_ptr<Link> link;
  AppState state;
  // Generous: a frame or an answer ends the wait at once, and a loaded
  // machine (sanitizers, parallel tests) must not turn a delivery into a
  // time-out. Cases about a time-out shorten the one they wait out.
  CaptureTimeouts timeouts{10s, 10s, 10s};
};

class CaptureFlowTest : public ::testing::Test {
 protected:
  // One default Rig per test. Loop cases build their own with a suffix so their folders differ.
  Rig rig;
};

TEST_F(CaptureFlowTest, WindowCaptureMakesOneSourceWithItsFilesAndEvents) {
  auto r = rig.capture();
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_EQ(r->sources.size(), 1u);
  EXPECT_FALSE(r->note);
  const Source& s = r->sources[0];
  EXPECT_EQ(s.app, "3dsmax");
  EXPECT_EQ(s.appLabel, "3ds Max");
  EXPECT_EQ(s.document, "house.max");
  EXPECT_EQ(s.aspect, "16:9");
  // 1024 by 576 is the long edge of 1024 at 16:9, since 1024 * 9 / 16 = 576, even though the
  // window itself is 4:3.
  EXPECT_EQ(s.width, 1024u);
  EXPECT_EQ(s.height, 576u);
  EXPECT_EQ(s.imageScale, 1.0f);
  EXPECT_EQ(s.dpi, 96u);
  EXPECT_TRUE(s.detected && s.client);
  EXPECT_EQ(s.client, (Rect{0, 0, 800, 600}));
  // When sorted, the window image comes first because '-' sorts before '.'.
  EXPECT_EQ(rig.files_in_captures(), (std::vector<std::string>{s.id + "-window.jpg", s.id + ".jpg"}));
  EXPECT_EQ(s.windowImage, (rig.root / "roaming" / "Kavelo" / "captures" / (s.id + "-window.jpg")).string());
  EXPECT_FALSE(rig.state.capturing);
  ASSERT_EQ(rig.state.sources.size(), 1u);
  EXPECT_EQ(rig.state.sources[0].id, s.id);

  const auto events = rig.app.events();
  ASSERT_EQ(rig.app.event_names(), (std::vector<std::string>{"capture-started", "sources-changed", "capture-done"}));
  // The capture-started payload is the tracked window's target information. Comparing parsed JSON
  // makes key order irrelevant.
  EXPECT_EQ(json::parse(events[0].payload),
            json::parse(target_info_json(label_target(*rig.state.tracker->last_app)).dump()));
  const auto done = json::parse(events[2].payload);
  EXPECT_EQ(done["sources"][0]["id"], s.id);
  // Without a connector, the window capture gives no note, and capture-done carries it as null.
  EXPECT_TRUE(done["note"].is_null());
}

TEST_F(CaptureFlowTest, AutoRenderFollowsCaptureDoneWhenAskedFor) {
  // With renderAfterCapture set, a fourth event, auto-render, follows capture-done and carries the
  // new source's id.
  rig.state.settings.renderAfterCapture = true;
  auto r = rig.capture();
  ASSERT_TRUE(r.ok()) << r.error_text();
  const auto events = rig.app.events();
  ASSERT_EQ(rig.app.event_names(),
            (std::vector<std::string>{"capture-started", "sources-changed", "capture-done", "auto-render"}));
  EXPECT_EQ(json::parse(events[3].payload), r->sources[0].id);
}

TEST_F(CaptureFlowTest, FailuresEmitTheirTextAndReleaseTheFlag) {
  const struct {
    const char* name;
    std::function<void(Rig&)> arrange;
    CaptureMode mode;
    const char* error;
    bool started;
  } cases[] = {
      {"no target", [](Rig& t) { t.state.tracker->last_app.reset(); t.state.tracker->last_foreground.reset(); },
       CaptureMode::capture, "Click into Rhino, SketchUp, Revit, 3ds Max or Blender first, then capture.", false},
      {"no link", [](Rig&) {}, CaptureMode::capture,
       "The local Kavelo link isn't running.", true},
      {"minimised", [](Rig& t) { t.ws.edit(MAX_WINDOW, [](auto& w) { w.minimized = true; }); },
       CaptureMode::capture,
       "3ds Max is minimised. Bring its window back and capture again.", true},
      {"closed while grabbing",
       [](Rig& t) {
         // No frame is ever delivered, first_frame is cut to 200 ms so the wait ends soon, and the
         // window is removed as grabbing starts, so the error reports the closed window.
         t.grabber.sessions.clear();
         t.timeouts.first_frame = 200ms;
         t.grabber.on_start = [&t] { t.ws.remove(MAX_WINDOW); };
       },
       CaptureMode::capture, "That window has closed.", true},
      {"blank picture",
       [](Rig& t) {
         // Both the frame and the print fallback are all black, which ends in the blank-window
         // error.
         t.grabber.sessions = {SessionScript{SessionScript::Kind::frame, {}, fake_backend::solid_image(8, 8, 0, 0, 0), 0, 0}};
         t.grabber.print = FakeScreenGrabber::Print{fake_backend::solid_image(8, 8, 0, 0, 0), true};
       },
       CaptureMode::capture, "The window came back blank. Make sure it isn't minimised and try again.", true},
      {"views without connector", [](Rig&) {}, CaptureMode::views,
       "Sending every saved view needs the Kavelo connector in 3ds Max. Install it from Settings \u203a Connectors.",
       true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh Rig whose suffix is the case's index; only "no link" is built without
    // the link installed.
    Rig rig(std::string("-") + std::to_string(&c - cases), std::string(c.name) != "no link");
    c.arrange(rig);
    ::testing::internal::CaptureStderr();
    auto r = rig.capture(c.mode);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error_text(), c.error) << c.name;
    const auto names = rig.app.event_names();
    // Only the missing-target case fails before capture-started is emitted; every other case fails
    // after it.
    const std::vector<std::string> expected =
        c.started ? std::vector<std::string>{"capture-started", "capture-error"} : std::vector<std::string>{"capture-error"};
    EXPECT_EQ(names, expected) << c.name;
    // The capture-error payload is the error text as a JSON string.
    EXPECT_EQ(json::parse(rig.app.events().back().payload), c.error) << c.name;
    // A failure must release the capturing flag and leave no source and no file behind.
    EXPECT_FALSE(rig.state.capturing) << c.name;
    EXPECT_TRUE(rig.state.sources.empty()) << c.name;
    EXPECT_TRUE(rig.files_in_captures().empty()) << c.name;
  }
}

TEST_F(CaptureFlowTest, SecondCaptureIsRefusedWhileTheFirstWaitsForItsConnector) {
  // The live connector for pid 100 makes the capture queue a job under "3dsmax:100" and wait for
  // it.
  rig.add_live_connector("3dsmax", MAX_PID);
  // The full connector wait is cut to 2 seconds, since this case waits it out.
  rig.timeouts.capture = 2s;
  std::atomic<bool> fetched{false};
  // The connector fetches the job and never answers: the first capture waits
  // its full time, then falls back to the window with the time-out note.
  auto player = rig.connector("3dsmax:100", [&](JobWaiter&, const ConnectorJob&) { fetched = true; });
  Result<CaptureResult> first = make_error("not run");
  std::thread runner([&] { first = rig.capture(); });
  // Once the job has been fetched, the first capture is inside its wait with the capturing flag
  // set.
  for (int i = 0; i < 5000 && !fetched; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(fetched);

  // Refused at once with its own error while the first capture still holds the flag.
  auto second = rig.capture();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error_text(), "A capture is already running.");
  runner.join();
  player.join();

  ASSERT_TRUE(first.ok()) << first.error_text();
  EXPECT_EQ(first->note, "The connector didn't answer in time. Used window capture instead.");
  EXPECT_EQ(rig.app.event_names(), (std::vector<std::string>{"capture-started", "sources-changed", "capture-done"}));
  EXPECT_EQ(json::parse(rig.app.events()[2].payload)["note"], *first->note);
  EXPECT_FALSE(rig.state.capturing);
  // After the time-out, the waiter is gone and the queue is empty, because the player took the
  // only job.
  std::lock_guard lock(rig.link->waiters_mutex);
  EXPECT_TRUE(rig.link->waiters.empty());
  EXPECT_TRUE(rig.link->queues["3dsmax:100"].empty());
}

TEST_F(CaptureFlowTest, ConnectorOutcomes) {
  const std::string view_image = jpeg_bytes(640, 360);
  // n identical views, each with the decodable 640 by 360 picture.
  auto views = [&](std::size_t n) {
    std::vector<SavedView> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(SavedView{view_image, "3dsmax", "Camera", "house.max", 7});
    return v;
  };
  const struct {
    const char* name;
    std::uint32_t connector_pid;
    CaptureMode mode;
    std::function<void(JobWaiter&)> answer;
    std::size_t sources;
    bool window;
    std::optional<std::string> note;
  } cases[] = {
      {"delivers", MAX_PID, CaptureMode::capture, [&](JobWaiter& w) { w.sender.send(views(1)); }, 1, false,
       std::nullopt},
      {"other process of the same program", 7, CaptureMode::views,
       [&](JobWaiter& w) { w.sender.send(views(2)); }, 2, false, std::nullopt},
      {"partial before the deadline", MAX_PID, CaptureMode::views,
       [&](JobWaiter& w) { w.received = views(1); }, 1, false, std::nullopt},
      {"fails", MAX_PID, CaptureMode::capture, [](JobWaiter& w) { w.sender.send(make_error("Max is busy.")); }, 1,
       true, "Max is busy. Used window capture instead."},
      {"sends nothing", MAX_PID, CaptureMode::capture, [](JobWaiter& w) { w.sender.send(std::vector<SavedView>{}); },
       1, true, "The connector sent nothing; used window capture instead."},
      {"sends undecodable images", MAX_PID, CaptureMode::capture,
       [](JobWaiter& w) { w.sender.send(std::vector<SavedView>{SavedView{"not an image", "3dsmax", {}, {}, 0}}); },
       1, true, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig(std::string("-") + std::to_string(&c - cases));
    // Only a partial delivery waits out the connector's time.
    if (std::string_view(c.name).starts_with("partial")) rig.timeouts.views = 1s;
    // The connector's pid varies by case; pid 7 is another process of the same program, served
    // under "3dsmax:7".
    rig.add_live_connector("3dsmax", c.connector_pid);
    ConnectorJob seen;
    // The player listens under the key for that pid and records the job it took before answering.
    auto player = rig.connector(connector_key("3dsmax", c.connector_pid), [&](JobWaiter& w, const ConnectorJob& job) {
      seen = job;
      c.answer(w);
    });
    auto r = rig.capture(c.mode);
    player.join();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
    EXPECT_EQ(seen.kind, capture_mode_text(c.mode)) << c.name;
    // The job asks for the source size, 1024 by 576, and for the grid to be hidden.
    EXPECT_EQ(seen.width, 1024u);
    EXPECT_EQ(seen.height, 576u);
    EXPECT_TRUE(seen.hideGrid);
    EXPECT_EQ(r->sources.size(), c.sources) << c.name;
    EXPECT_EQ(r->note, c.note) << c.name;
    // A window image and a started grabber session appear only when the capture fell back to the
    // window. Undecodable images fall back without a note.
    EXPECT_EQ(r->sources[0].windowImage.has_value(), c.window) << c.name;
    EXPECT_EQ(rig.grabber.sessions_started > 0, c.window) << c.name;
    EXPECT_EQ(rig.state.sources.size(), c.sources) << c.name;
  }
}

// All saved views from a live connector that doesn't deliver: the user hears
// the connector's answer, never the advice to install what is running, and
// no window capture stands in.
TEST_F(CaptureFlowTest, SavedViewsFromALiveConnectorThatDoesNotDeliverFailWithItsAnswer) {
  const struct {
    const char* name;
    std::function<void(JobWaiter&)> answer;
    const char* error;
  } cases[] = {
      {"fails", [](JobWaiter& w) { w.sender.send(make_error("This scene has no cameras to send as saved views.")); },
       "This scene has no cameras to send as saved views."},
      {"times out", [](JobWaiter&) {}, "The connector didn't answer in time."},
      {"sends nothing", [](JobWaiter& w) { w.sender.send(std::vector<SavedView>{}); },
       "The connector sent no saved views."},
      {"sends undecodable images",
       [](JobWaiter& w) { w.sender.send(std::vector<SavedView>{SavedView{"not an image", "3dsmax", {}, {}, 0}}); },
       "The connector's saved views couldn't be read or saved."},
  };
  for (const auto& c : cases) {
    Rig rig(std::string("-") + std::to_string(&c - cases));
    // Only the time-out waits out the connector's time.
    rig.timeouts.views = std::string_view(c.name) == "times out" ? 500ms : 10s;
    rig.add_live_connector("3dsmax", MAX_PID);
    auto player = rig.connector("3dsmax:100", [&](JobWaiter& w, const ConnectorJob&) { c.answer(w); });
    auto r = rig.capture(CaptureMode::views);
    player.join();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error_text(), c.error) << c.name;
    // In views mode there is no fallback: the capture starts, then fails with the connector's
    // answer.
    EXPECT_EQ(rig.app.event_names(), (std::vector<std::string>{"capture-started", "capture-error"})) << c.name;
    EXPECT_EQ(json::parse(rig.app.events().back().payload), std::string(c.error)) << c.name;
    // The grabber never runs, and nothing is kept or written.
    EXPECT_EQ(rig.grabber.sessions_started, 0) << c.name;
    EXPECT_TRUE(rig.state.sources.empty()) << c.name;
    EXPECT_TRUE(rig.files_in_captures().empty()) << c.name;
    EXPECT_FALSE(rig.state.capturing) << c.name;
  }
}

TEST_F(CaptureFlowTest, WindowImageIsRecordedOnlyWhenWritten) {
  // A picture wider than a JPEG can hold: the source is still made from the
  // cut, but there is no window image to point at.
  rig.grabber.sessions = {SessionScript{SessionScript::Kind::frame, {}, painted_window(65536, 2), 0, 0}};
  // The window is resized to match, so the full width is grabbed.
  rig.ws.edit(MAX_WINDOW, [](auto& w) { w.rect = Rect{0, 0, 65536, 2}; });
  ::testing::internal::CaptureStderr();
  auto r = rig.capture();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_FALSE(r->sources[0].windowImage);
  // Only the source image file is written.
  EXPECT_EQ(rig.files_in_captures(), (std::vector<std::string>{r->sources[0].id + ".jpg"}));
}

// Through the dispatcher, as the page calls it: mode "views" only for the
// exact kind "views"; anything else (or nothing) captures the current view.
TEST_F(CaptureFlowTest, CaptureNowThroughTheDispatcherPicksViewsOnlyForTheExactKind) {
  const struct {
    json args;
    bool views;
  } cases[] = {{{{"kind", "views"}}, true},
               {{{"kind", "VIEWS"}}, false},
               {{{"kind", "view"}}, false},
               {{{"kind", nullptr}}, false},
               {json::object(), false}};
  for (const auto& c : cases) {
    // A fresh Rig per case with no live connector, so the views case fails with the install
    // advice.
    Rig rig(std::string("-") + std::to_string(&c - cases));
    // Declared before the runtime, which joins its threads when it goes: a
    // reply that comes after the wait has given up still finds them.
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<std::string>> reply;
    Runtime runtime;
    // The dispatcher runs capture_now through this runtime, so the reply arrives on another
    // thread.
    rig.state.runtime = &runtime;
    // The callback stores the reply under m and wakes the wait below.
    ASSERT_TRUE(dispatch_command(rig.state, {"main", "capture_now", c.args}, [&](Result<std::string> r) {
      std::lock_guard lock(m);
      reply = std::move(r);
      cv.notify_all();
    }));
    {
      std::unique_lock lock(m);
      // The 20-second bound makes a missing reply fail the case below instead of hanging.
      cv.wait_for(lock, 20s, [&] { return reply.has_value(); });
    }
    ASSERT_TRUE(reply) << c.args.dump();
    // Only the exact kind "views" fails, since no connector is live. "VIEWS", "view", a null kind
    // or no kind all capture the window.
    EXPECT_EQ(!reply->ok(), c.views) << c.args.dump();
    if (reply->ok()) {
      EXPECT_EQ(json::parse(reply->value())["sources"].size(), 1u);
    } else {
      EXPECT_TRUE(reply->error_text().starts_with("Sending every saved view")) << reply->error_text();
    }
  }
}

}  // namespace
}  // namespace kavelo
