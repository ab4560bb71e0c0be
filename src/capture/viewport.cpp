#include "capture/viewport.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "capture/detect.h"
#include "capture/framing_math.h"
#include "capture/name_text.h"

namespace kavelo {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lo = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    if (lo(static_cast<unsigned char>(a[i])) != lo(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The grab's window width and height, a side below 2 counting as 1.
std::int64_t window_side(std::int32_t lo, std::int32_t hi) {
  const std::int64_t side = std::int64_t{hi} - lo;
  return side < 2 ? 1 : side;
}

std::int32_t map_coord(std::int32_t v, std::int32_t origin, double scale, std::uint32_t limit) {
  const double mapped = std::round(double(std::int64_t{v} - origin) * scale);
  return std::int32_t(std::clamp(mapped, 0.0, double(std::min<std::uint32_t>(limit, INT32_MAX))));
}

// A taught frame in picture pixels, or none when it leaves less than 64
// pixels either way.
std::optional<Rect> taught_rect(const Insets& insets, const Rect& client, std::uint32_t dpi, float s) {
  const float scale = float(dpi) / 96.0f * s;
  const auto offset = [&](float inset) { return std::int64_t{saturate_round<std::int32_t>(inset * scale)}; };
  const std::int64_t left = std::max<std::int64_t>(client.left + offset(insets.left), client.left);
  const std::int64_t top = std::max<std::int64_t>(client.top + offset(insets.top), client.top);
  const std::int64_t right = std::min<std::int64_t>(client.right - offset(insets.right), client.right);
  const std::int64_t bottom = std::min<std::int64_t>(client.bottom - offset(insets.bottom), client.bottom);
  if (right - left < MIN_TAUGHT_PIXELS || bottom - top < MIN_TAUGHT_PIXELS) return std::nullopt;
  return Rect{std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)};
}

std::optional<std::string> standard_view_name(std::string_view text) {
  for (std::string_view name : VIEW_NAMES)
    if (ascii_iequals(text, name)) return std::string(name);
  return std::nullopt;
}

}  // namespace

std::string taught_key(const Target& target) {
  if (target.kind != AppKind::other) return std::string(app_kind_key(target.kind));
  std::string name = lower_text(path_file_name(target.exe));
  while (name.ends_with(".exe")) name.resize(name.size() - 4);
  return "x:" + name;
}

Rect window_rect_to_image(const GrabbedImage& grab, Rect screen) {
  const Rect& w = grab.window_rect;
  const double sx = double(grab.image.width) / double(window_side(w.left, w.right));
  const double sy = double(grab.image.height) / double(window_side(w.top, w.bottom));
  return Rect{map_coord(screen.left, w.left, sx, grab.image.width), map_coord(screen.top, w.top, sy, grab.image.height),
              map_coord(screen.right, w.left, sx, grab.image.width),
              map_coord(screen.bottom, w.top, sy, grab.image.height)};
}

std::optional<std::string> revit_view_name(std::string_view title) {
  const auto dash = title.rfind(" - ");
  std::string_view part = dash == std::string_view::npos ? title : title.substr(dash + 3);
  if (const auto colon = part.find(": "); colon != std::string_view::npos) {
    part = part.substr(colon + 2);
    part = part.substr(0, part.find(": "));
  }
  part = trim_white_space(part);
  if (part.empty() || part.size() > 79) return std::nullopt;
  return std::string(part);
}

std::optional<ChildCandidate> child_candidate(platform::WindowSystem& windows, platform::WindowId child) {
  if (!windows.is_visible(child)) return std::nullopt;
  const auto rect = windows.window_rect(child);
  if (!rect) return std::nullopt;
  return ChildCandidate{windows.class_name(child), windows.title(child), child, *rect};
}

std::int64_t score_child(std::int64_t client_area, std::optional<platform::Point> point, const ChildCandidate& c) {
  std::int64_t score = rect_area(c.rect) * 100 / std::max<std::int64_t>(client_area, 1);
  const std::string cls = lower_text(c.class_name);
  if (std::any_of(VIEWPORT_CLASS_KEYWORDS.begin(), VIEWPORT_CLASS_KEYWORDS.end(),
                  [&](std::string_view k) { return cls.find(k) != std::string::npos; }))
    score += 20;
  const std::string text = lower_text(c.text);
  const bool view_text = std::any_of(VIEW_NAMES.begin(), VIEW_NAMES.end(),
                                     [&](std::string_view n) { return text == lower_text(n); }) ||
                         text.find("3d") != std::string::npos || text.find("viewport") != std::string::npos;
  if (view_text) score += 20;
  if (point && contains(c.rect, *point)) score += 200;
  return score;
}

std::vector<ChildCandidate> viewport_candidates(std::vector<ChildCandidate> candidates, Rect client_screen) {
  const std::int64_t min_area = std::max<std::int64_t>(rect_area(client_screen) / 25, MIN_CHILD_AREA);
  std::erase_if(candidates, [&](const ChildCandidate& c) {
    if (std::any_of(EXCLUDED_CHILD_CLASSES.begin(), EXCLUDED_CHILD_CLASSES.end(),
                    [&](std::string_view x) { return ascii_iequals(c.class_name, x); }))
      return true;
    if (std::any_of(WINFORMS_CONTROL_PREFIXES.begin(), WINFORMS_CONTROL_PREFIXES.end(),
                    [&](std::string_view p) { return c.class_name.starts_with(p); }))
      return true;
    if (std::int64_t{c.rect.right} - c.rect.left < MIN_CHILD_WIDTH ||
        std::int64_t{c.rect.bottom} - c.rect.top < MIN_CHILD_HEIGHT)
      return true;
    if (rect_area(c.rect) < min_area) return true;
    return rect_area(intersect(c.rect, client_screen)) < min_area;
  });
  // Containers: a window that holds another candidate covering at least 40 %
  // of it is the frame around a view, not the view. Judged against the list
  // as it was, so a dropped container still counts as an inner window.
  const std::vector<ChildCandidate> all = candidates;
  std::erase_if(candidates, [&](const ChildCandidate& outer) {
    return std::any_of(all.begin(), all.end(), [&](const ChildCandidate& inner) {
      const Rect& i = inner.rect;
      const Rect& o = outer.rect;
      return inner.hwnd != outer.hwnd && i.left >= o.left && i.top >= o.top && i.right <= o.right &&
             i.bottom <= o.bottom && rect_area(i) * 10 >= rect_area(o) * 4 && !(i == o);
    });
  });
  return candidates;
}

FoundViewport find_viewport(platform::WindowSystem& windows, platform::WindowId window, const Target& target,
                            const GrabbedImage& grab, const Settings& settings) {
  const std::uint32_t W = grab.image.width;
  const std::uint32_t H = grab.image.height;
  const Rect& wr = grab.window_rect;
  const std::int64_t ww = window_side(wr.left, wr.right);
  const std::int64_t wh = window_side(wr.top, wr.bottom);

  const std::string key = taught_key(target);
  const Rect client_screen = windows.client_rect(window).value_or(wr);
  const Rect client = intersect(window_rect_to_image(grab, client_screen),
                               Rect{0, 0, std::int32_t(std::min<std::uint32_t>(W, INT32_MAX)),
                                    std::int32_t(std::min<std::uint32_t>(H, INT32_MAX))});
  std::uint32_t dpi = windows.dpi(window);
  if (dpi == 0) dpi = 96;
  std::optional<platform::Point> point_img;
  if (target.point) {
    point_img = platform::Point{
        saturate_trunc<std::int32_t>(double(std::int64_t{target.point->x} - wr.left) * double(W) / double(ww)),
        saturate_trunc<std::int32_t>(double(std::int64_t{target.point->y} - wr.top) * double(H) / double(wh))};
  }
  const std::optional<std::string> view_name =
      target.kind == AppKind::revit ? revit_view_name(target.title) : std::nullopt;
  const float s = float(W) / float(ww);
  const ImageView picture(grab.image);

  // Stage 1: the frame taught for this program.
  if (const auto taught = settings.taught.find(key); taught != settings.taught.end()) {
    if (const auto rect = taught_rect(taught->second, client, dpi, s))
      return FoundViewport{*rect, client, dpi, "taught", view_name};
  }

  // Stage 2: a child window that looks like a viewport.
  std::vector<ChildCandidate> candidates;
  for (platform::WindowId child : windows.child_windows(window))
    if (auto c = child_candidate(windows, child)) candidates.push_back(std::move(*c));
  candidates = viewport_candidates(std::move(candidates), client_screen);
  if (!candidates.empty()) {
    const std::int64_t client_area = std::max<std::int64_t>(rect_area(client_screen), 1);
    const ChildCandidate* best = nullptr;
    std::int64_t best_score = 0;
    for (const auto& c : candidates) {
      const std::int64_t score = score_child(client_area, target.point, c);
      if (!best || score >= best_score) best = &c, best_score = score;
    }
    Rect rect = intersect(window_rect_to_image(grab, best->rect), client);
    const auto regions = detect_regions(picture, rect, 1);
    if (regions.size() >= 2)
      if (const auto chosen = choose_region(regions, point_img, rect)) rect = *chosen;
    std::optional<std::string> view = standard_view_name(best->text);
    if (!view) view = view_name;
    if (rect_area(rect) * 8 >= rect_area(client)) return FoundViewport{rect, client, dpi, "child", std::move(view)};
  }

  // Stage 3: line detection over the client area.
  const auto regions = detect_regions(picture, client, 3);
  Rect rect = choose_region(regions, point_img, client).value_or(client);
  if (target.kind == AppKind::blender)
    rect.top = saturate_i64<std::int32_t>(std::int64_t{rect.top} +
                                          saturate_trunc<std::int32_t>(float(dpi) * BLENDER_TOP_DIPS / 96.0f * s));
  const std::string method = rect == client ? "window" : "auto";
  return FoundViewport{intersect(rect, client), client, dpi, method, view_name};
}

}  // namespace kavelo
