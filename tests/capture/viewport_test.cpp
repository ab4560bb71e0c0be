/*
 * Tests for finding the 3D viewport inside a grabbed window, with a fake window system supplying
 * the top-level window, its children, client area and DPI. Each test builds a Scene: a picture, a
 * window rectangle, and children in screen coordinates. Scene::find runs find_viewport on them.
 * Results are checked in picture coordinates, and several kinds of result are checked: taught
 * insets, scored child windows, and the separator-line fallback. Smaller helpers are tested on
 * their own with tables of cases: taught_key, window_rect_to_image, revit_view_name, score_child
 * and viewport_candidates.
 */
#include "capture/viewport.h"

#include <gtest/gtest.h>

#include "capture/detect.h"
#include "image_test_util.h"
#include "backends/fake/window_system_fake.h"

namespace kavelo {
namespace {

using fake_backend::FakeWindow;
using fake_backend::FakeWindowSystem;
using platform::Point;
using platform::WindowId;

platform::RgbaImage flat_picture(std::uint32_t w, std::uint32_t h, std::uint8_t level = 128) {
  // Every RGBA byte, alpha included, is set to level; the size is computed in std::size_t, so w *
  // h * 4 cannot wrap around in 32 bits.
  platform::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, level)};
  return img;
}

// The three-panel window: side panels, separators at x 250 and 1000, a
// shaded viewport between them.
platform::RgbaImage three_panel_picture() {
  // Columns 250–251 and 1000–1001 are the dark separators. Between them the grey rises by one
  // level every 8 columns, from 120 at x 252 to 213 at x 999, so the viewport is shaded rather
  // than flat.
  const Image img = testing::painted(1280, 800, [](std::uint32_t x, std::uint32_t) {
    if (x < 250 || x >= 1002) return testing::Rgb{90, 90, 90};
    if (x < 252 || x >= 1000) return testing::Rgb{30, 30, 30};
    const auto v = std::uint8_t(120 + (x - 252) / 8);
    return testing::Rgb{v, v, v};
  });
  return platform::RgbaImage{img.width, img.height, img.pixels};
}

Target target_of(AppKind kind, std::string exe = "/usr/bin/prog", std::string title = "") {
  Target t;
  t.kind = kind;
  t.exe = std::move(exe);
  t.title = std::move(title);
  return t;
}

// One top-level window at (100, 50), 1280 x 800, its client area the whole
// window, grabbed at one picture pixel per screen pixel.
struct Scene {
  FakeWindowSystem windows;
  WindowId top;
  GrabbedImage grab;
  Scene(platform::RgbaImage picture = flat_picture(1280, 800), Rect window = {100, 50, 1380, 850},
        std::uint32_t dpi = 96) {
    FakeWindow w;
    w.rect = window;
    w.client = window;
    w.dpi = dpi;
    top = windows.add(w);
    // The grab's window rectangle equals the window, so screen coordinates map to picture
    // coordinates by subtracting (100, 50). For example, a child at (300, 100, 1300, 800) becomes
    // (200, 50, 1200, 750).
    grab = GrabbedImage{std::move(picture), "wgc", window};
  }
  // Children are added to the top window in screen coordinates; visible = false lets a case hide
  // one.
  WindowId child(const char* cls, Rect rect, const char* text = "", bool visible = true) {
    FakeWindow c;
    c.class_name = cls;
    c.title = text;
    c.rect = rect;
    c.visible = visible;
    c.parent = top;
    return windows.add(c);
  }
  FoundViewport find(const Target& t, const Settings& s = {}) { return find_viewport(windows, top, t, grab, s); }
};

TEST(TaughtKey, KnownKindsByKeyOthersByLowerCasedExecutable) {
  struct Case {
    AppKind kind;
    const char* exe;
    const char* key;
  } cases[] = {
      {AppKind::rhino, "C:\\Program Files\\Rhino 8\\System\\Rhino.exe", "rhino"},
      {AppKind::max3ds, "/opt/3dsmax", "3dsmax"},
      {AppKind::blender, "", "blender"},
      {AppKind::other, "C:\\Tools\\Foo.EXE", "x:foo"},
      {AppKind::other, "/usr/bin/Acme", "x:acme"},
      {AppKind::other, "/opt/tool.exe.EXE", "x:tool"},
      {AppKind::other, ".exe.exe", "x:"},
      {AppKind::other, "", "x:"},
  };
  // Trailing ".exe" endings are removed whatever their case and however many there are, and path
  // separators of either kind are accepted. ".exe.exe" therefore leaves an empty name and gives
  // "x:", the same as an empty path.
  for (const auto& c : cases) EXPECT_EQ(taught_key(target_of(c.kind, c.exe)), c.key) << c.exe;
}

TEST(WindowRectToImage, ScalesFromTheWindowAndLimitsToThePicture) {
  struct Case {
    const char* name;
    Rect window;
    std::uint32_t w, h;
    Rect screen;
    Rect image;
  } cases[] = {
      {"same scale", {100, 50, 1380, 850}, 1280, 800, {200, 150, 500, 450}, {100, 100, 400, 400}},
      {"twice as large", {0, 0, 640, 400}, 1280, 800, {10, 20, 30, 40}, {20, 40, 60, 80}},
      {"halves round away from zero", {0, 0, 4, 4}, 2, 2, {1, 1, 3, 3}, {1, 1, 2, 2}},
      {"limited to the picture", {0, 0, 100, 100}, 100, 100, {-50, -5, 150, 1000}, {0, 0, 100, 100}},
      {"window narrower than 2", {0, 0, 1, 1}, 10, 10, {0, 0, 1, 1}, {0, 0, 10, 10}},
      {"extreme", {0, 0, 100, 100}, 100, 100, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 100, 100}},
  };
  // Coordinates are scaled by picture size over window size. In the rounding case the scale is
  // 0.5, so 1 becomes 0.5 and rounds to 1, and 3 becomes 1.5 and rounds to 2. The INT32 limits
  // clamp to the picture instead of overflowing.
  for (const auto& c : cases) {
    const GrabbedImage g{flat_picture(c.w, c.h), "wgc", c.window};
    EXPECT_EQ(window_rect_to_image(g, c.screen), c.image) << c.name;
  }
}

TEST(RevitViewName, TakesTheNamedPartOfTheLastTitlePart) {
  struct Case {
    std::string title;
    std::optional<std::string> view;
  } cases[] = {
      {"Autodesk Revit 2025 - Office.rvt - 3D View: {3D}", "{3D}"},
      {"Autodesk Revit 2025 - Office.rvt - Floor Plan: Level 1: extra", "Level 1"},
      {"Autodesk Revit 2025 - Office.rvt - Sheet A101", "Sheet A101"},
      {"Plain title", "Plain title"},
      {"Autodesk Revit - Office.rvt - 3D View:  ", std::nullopt},
      {"x - 3D View: ", std::nullopt},
      {std::string(80, 'v'), std::nullopt},
  };
  // Only the text after the last " - " is used, and within it the piece between the first ": " and
  // any later colon. A view name that is blank, or 80 characters long, gives nullopt; 79
  // characters still pass.
  for (const auto& c : cases) EXPECT_EQ(revit_view_name(c.title), c.view) << c.title;
  EXPECT_EQ(revit_view_name(std::string(79, 'v')), std::string(79, 'v'));
}

TEST(ScoreChild, AreaShareKeywordsViewTextAndPointer) {
  const std::int64_t client = 1000 * 1000;
  struct Case {
    const char* name;
    ChildCandidate c;
    std::optional<Point> point;
    std::int64_t score;
  } cases[] = {
      {"area only", {"Panel", "", 1, {0, 0, 500, 500}}, std::nullopt, 25},
      {"class keyword once", {"MyOpenGLViewCanvas", "", 1, {0, 0, 500, 500}}, std::nullopt, 45},
      {"perspective text", {"Panel", "perspective", 1, {0, 0, 500, 500}}, std::nullopt, 45},
      {"3d in text", {"Panel", "Main 3D area", 1, {0, 0, 500, 500}}, std::nullopt, 45},
      {"keyword and text", {"AfxFrameOrView140u", "Viewport 1", 1, {0, 0, 500, 500}}, std::nullopt, 65},
      {"pointer inside", {"Panel", "", 1, {0, 0, 500, 500}}, Point{499, 0}, 225},
      {"pointer on the right edge", {"Panel", "", 1, {0, 0, 500, 500}}, Point{500, 0}, 25},
  };
  // The area share is counted in whole percent: 500 x 500 of 1,000,000 is 25. A class keyword adds
  // 20 even when the name holds several, view text adds 20, and a pointer inside the child adds
  // 200. The right edge is exclusive, so x 500 is outside.
  for (const auto& c : cases) EXPECT_EQ(score_child(client, c.point, c.c), c.score) << c.name;
}

TEST(ViewportCandidates, ClassSizeAreaAndContainerTests) {
  // A 1000 x 1000 client has an area of 1,000,000, and a 25th of that is 40,000.
  const Rect client{0, 0, 1000, 1000};  // min area max(40,000, 19,200)
  const auto ids = [](const std::vector<ChildCandidate>& v) {
    std::vector<WindowId> out;
    for (const auto& c : v) out.push_back(c.hwnd);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<ChildCandidate> in;
    std::vector<WindowId> kept;
  } cases[] = {
      {"excluded class, any case", {{"button", "", 1, {0, 0, 500, 500}}, {"View", "", 2, {0, 0, 500, 500}}}, {2}},
      {"winforms prefix is case-sensitive",
       {{"WindowsForms10.EDIT.app.0", "", 1, {0, 0, 500, 500}}, {"windowsforms10.edit", "", 2, {0, 0, 500, 500}}},
       {2}},
      {"area below a 25th of the client", {{"V", "", 1, {0, 0, 199, 200}}, {"V", "", 2, {0, 0, 200, 200}}}, {2}},
      {"mostly outside the client", {{"V", "", 1, {950, 0, 1350, 400}}, {"V", "", 2, {900, 0, 1300, 400}}}, {2}},
      {"inner covers 40 %: container dropped", {{"V", "", 1, {0, 0, 1000, 500}}, {"V", "", 2, {0, 0, 400, 500}}},
       {2}},
      {"inner covers 39 %: both stay", {{"V", "", 1, {0, 0, 1000, 500}}, {"V", "", 2, {0, 0, 390, 500}}}, {1, 2}},
      {"identical rectangles both stay", {{"V", "", 1, {0, 0, 500, 500}}, {"V", "", 2, {0, 0, 500, 500}}}, {1, 2}},
      {"a dropped container still counts as inner",
       {{"V", "", 1, {0, 0, 1000, 1000}}, {"V", "", 2, {0, 0, 1000, 500}}, {"V", "", 3, {0, 0, 500, 500}}}, {3}},
  };
  // In the last case, child 3 covers only 25 % of child 1, so child 1 falls because child 2 covers
  // 50 % of it, even though child 2 is itself dropped for child 3.
  for (const auto& c : cases) EXPECT_EQ(ids(viewport_candidates(c.in, client)), c.kept) << c.name;
  // Size limits, at a client small enough for the 19,200 floor to rule.
  const Rect small{0, 0, 400, 300};
  // A 400 x 300 client's 25th is 4,800, below the floor. The 159 x 130 and 170 x 119 children pass
  // 19,200 in area but still fail, which shows separate lower limits of 160 wide and 120 high.
  EXPECT_EQ(ids(viewport_candidates({{"V", "", 1, {0, 0, 160, 120}}}, small)), std::vector<WindowId>{1});
  EXPECT_TRUE(viewport_candidates({{"V", "", 1, {0, 0, 159, 130}}}, small).empty());
  EXPECT_TRUE(viewport_candidates({{"V", "", 1, {0, 0, 170, 119}}}, small).empty());
}

TEST(FindViewport, TaughtFrameAcceptedFrom64PicturePixels) {
  Scene scene;  // client (0, 0, 1280, 800) in the picture
  Settings s;
  // Insets are left, top, right, bottom. Right and bottom insets of 1280 - 64 and 800 - 64 leave
  // exactly a 64 x 64 frame.
  s.taught["blender"] = Insets{0, 0, 1280 - 64, 800 - 64};
  auto v = scene.find(target_of(AppKind::blender), s);
  EXPECT_EQ(v.method, "taught");
  EXPECT_EQ(v.rect, (Rect{0, 0, 64, 64}));
  s.taught["blender"] = Insets{0, 0, 1280 - 63, 0};
  EXPECT_NE(scene.find(target_of(AppKind::blender), s).method, "taught");
  // Negative insets never reach outside the client area.
  s.taught["blender"] = Insets{-40, -40, 10, 10};
  v = scene.find(target_of(AppKind::blender), s);
  EXPECT_EQ(v.rect, (Rect{0, 0, 1270, 790}));
}

TEST(FindViewport, TaughtFrameScalesByDpiAndPictureScale) {
  // 144 DPI and a picture twice as wide as the window: 10 DIPs are 30 pixels.
  Scene scene(flat_picture(1280, 800), Rect{0, 0, 640, 400}, 144);
  Settings s;
  s.taught["x:foo"] = Insets{10, 10, 10, 10};
  const auto v = scene.find(target_of(AppKind::other, "C:\\Tools\\Foo.EXE"), s);
  EXPECT_EQ(v.method, "taught");
  EXPECT_EQ(v.dpi, 144u);
  // Insets are scaled by 144 / 96 = 1.5 for the DPI and by 2 for the picture scale, a factor of 3.
  // The right edge is therefore 1280 - 30 = 1250.
  EXPECT_EQ(v.rect, (Rect{30, 30, 1250, 770}));
  // A non-finite inset saturates instead of overflowing.
  s.taught["x:foo"] = Insets{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0, 0};
  EXPECT_NE(scene.find(target_of(AppKind::other, "C:\\Tools\\Foo.EXE"), s).method, "taught");
}

TEST(FindViewport, ChildWindowWinsWithItsViewName) {
  Scene scene;
  // The toolbar class is excluded, so only the GLView competes; its text "perspective" becomes the
  // view name "Perspective".
  scene.child("ToolbarWindow32", {100, 50, 1380, 100});
  scene.child("GLView", {300, 100, 1300, 800}, "perspective");
  const auto v = scene.find(target_of(AppKind::rhino));
  EXPECT_EQ(v.method, "child");
  EXPECT_EQ(v.rect, (Rect{200, 50, 1200, 750}));
  EXPECT_EQ(v.client, (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(v.view, "Perspective");
  EXPECT_EQ(v.dpi, 96u);
}

TEST(FindViewport, EqualScoresTakeTheLaterAndThePointerBeatsSize) {
  Scene scene;
  scene.child("Panel", {100, 50, 600, 450});
  scene.child("Panel", {700, 50, 1200, 450});
  auto v = scene.find(target_of(AppKind::sketchup));
  // Both panels are 500 x 400 and score the same, so the second one added is chosen; it is (700,
  // 50) on screen and (600, 0) in the picture.
  EXPECT_EQ(v.rect, (Rect{600, 0, 1100, 400}));

  Scene cursor;
  cursor.child("Panel", {100, 50, 500, 450});
  cursor.child("Panel", {600, 50, 1380, 850});
  Target t = target_of(AppKind::sketchup);
  // The point (150, 100) lies in the 400 x 400 panel. Its 200-point pointer bonus outweighs the
  // larger panel's area share of about 60 against about 15.
  t.point = Point{150, 100};
  v = cursor.find(t);
  EXPECT_EQ(v.method, "child");
  EXPECT_EQ(v.rect, (Rect{0, 0, 400, 400}));
}

TEST(FindViewport, AChildBelowAnEighthOfTheClientGoesOnToLineDetection) {
  // Client 1280 x 800 = 1,024,000; an eighth is 128,000 (400 x 320).
  Scene exact;
  exact.child("Panel", {100, 50, 500, 370});
  EXPECT_EQ(exact.find(target_of(AppKind::revit)).method, "child");
  Scene smaller;
  smaller.child("Panel", {100, 50, 500, 369});
  // A child of 400 x 319 falls one row short of an eighth. In the flat picture no separators are
  // found, so the result is the whole window.
  EXPECT_EQ(smaller.find(target_of(AppKind::revit)).method, "window");
}

TEST(FindViewport, LineDetectionOverTheClientArea) {
  struct Case {
    const char* name;
    platform::RgbaImage picture;
    AppKind kind;
    const char* method;
    Rect rect;
  } cases[] = {
      {"no separators", flat_picture(1280, 800), AppKind::rhino, "window", {0, 0, 1280, 800}},
      {"no separators, Blender", flat_picture(1280, 800), AppKind::blender, "auto", {0, 26, 1280, 800}},
      {"three panels", three_panel_picture(), AppKind::rhino, "auto", {252, 2, 998, 798}},
  };
  for (auto& c : cases) {
    Scene scene(std::move(c.picture));
    const auto v = scene.find(target_of(c.kind, "", "Autodesk Revit 2025 - a.rvt - 3D View: {3D}"));
    EXPECT_EQ(v.method, c.method) << c.name;
    EXPECT_EQ(v.rect, c.rect) << c.name;
    EXPECT_EQ(v.view, std::nullopt) << c.name;  // only Revit titles name a view
  }
}

TEST(FindViewport, FailingWindowCallsFallBack) {
  // No client rectangle: the grab's window rectangle; no DPI: 96. A Blender
  // client shorter than its header offset still gives a rectangle.
  Scene scene(flat_picture(200, 20), Rect{0, 0, 200, 20}, 0);
  // With the client rectangle removed, find_viewport falls back to the grab's window rectangle.
  scene.windows.edit(scene.top, [](FakeWindow& w) { w.client.reset(); });
  const auto v = scene.find(target_of(AppKind::blender));
  EXPECT_EQ(v.client, (Rect{0, 0, 200, 20}));
  EXPECT_EQ(v.dpi, 96u);
  EXPECT_EQ(v.method, "auto");
  EXPECT_EQ(v.rect, (Rect{0, 26, 200, 20}));
  // The view name still comes from a Revit title even when the window calls have failed.
  EXPECT_EQ(scene.find(target_of(AppKind::revit, "", "Revit - a.rvt - 3D View: {3D}")).view, "{3D}");
}

}  // namespace
}  // namespace kavelo
