#pragma once
// Viewport finding: which rectangle of a grabbed window picture shows the 3D
// view. Three stages, the first acceptable one decides: the frame the user
// taught for the program, a child window that looks like a viewport, and
// line detection in the picture.
//
// Three coordinate spaces stay apart: screen pixels (window rectangles, the
// pointer), picture pixels, and device-independent pixels relative to the
// client area (taught frames).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "base/source.h"
#include "capture/grabbed_image.h"
#include "capture/tracker.h"
#include "platform/window_system.h"

namespace kavelo {

inline constexpr std::array<std::string_view, 27> EXCLUDED_CHILD_CLASSES = {
    "Button", "Edit", "Static", "ComboBox", "ComboBoxEx32", "ListBox", "SysListView32", "SysTreeView32",
    "SysHeader32", "ToolbarWindow32", "ReBarWindow32", "msctls_statusbar32", "msctls_trackbar32",
    "msctls_progress32", "SysTabControl32", "ScrollBar", "tooltips_class32", "#32770", "MDIClient",
    "RICHEDIT50W", "RichEdit20W", "Chrome_WidgetWin_0", "Chrome_WidgetWin_1", "Chrome_RenderWidgetHostHWND",
    "CefBrowserWindow", "Internet Explorer_Server", "Shell DocObject View"};

inline constexpr std::array<std::string_view, 5> WINFORMS_CONTROL_PREFIXES = {
    "WindowsForms10.BUTTON", "WindowsForms10.EDIT", "WindowsForms10.COMBOBOX", "WindowsForms10.STATIC",
    "WindowsForms10.SysTreeView32"};

inline constexpr std::array<std::string_view, 9> VIEWPORT_CLASS_KEYWORDS = {
    "view", "viewport", "opengl", "d3d", "direct3d", "glcanvas", "afxframeorview", "canvas", "render"};

inline constexpr std::array<std::string_view, 8> VIEW_NAMES = {
    "Perspective", "Top", "Front", "Right", "Left", "Back", "Bottom", "Two Point Perspective"};

// A taught frame must leave at least this many picture pixels each way.
inline constexpr std::int32_t MIN_TAUGHT_PIXELS = 64;
inline constexpr std::int32_t MIN_CHILD_WIDTH = 160;
inline constexpr std::int32_t MIN_CHILD_HEIGHT = 120;
inline constexpr std::int64_t MIN_CHILD_AREA = 19200;
// Blender draws its own header strip above the 3D view.
inline constexpr float BLENDER_TOP_DIPS = 26.0f;

struct FoundViewport {
  Rect rect;    // picture pixels
  Rect client;  // picture pixels
  std::uint32_t dpi = 96;
  std::string method;  // "taught", "child", "auto" or "window"
  std::optional<std::string> view;
};

struct ChildCandidate {
  std::string class_name;
  std::string text;
  platform::WindowId hwnd = 0;
  Rect rect;  // screen pixels
};

// The program's key in the settings' taught map (and the source's app).
std::string taught_key(const Target& target);

// A rectangle in screen pixels mapped into the grabbed picture, limited to it.
Rect window_rect_to_image(const GrabbedImage& grab, Rect screen);

// The view name a Revit title carries ("... - 3D View: {3D}" gives "{3D}").
std::optional<std::string> revit_view_name(std::string_view title);

// A visible child with a readable rectangle.
std::optional<ChildCandidate> child_candidate(platform::WindowSystem& windows, platform::WindowId child);

std::int64_t score_child(std::int64_t client_area, std::optional<platform::Point> point, const ChildCandidate& c);

// The candidates left after the class, size, area and container tests.
std::vector<ChildCandidate> viewport_candidates(std::vector<ChildCandidate> candidates, Rect client_screen);

// Never fails: the whole client area is the last resort.
FoundViewport find_viewport(platform::WindowSystem& windows, platform::WindowId window, const Target& target,
                            const GrabbedImage& grab, const Settings& settings);

}  // namespace kavelo
