// The program's main window (its own configuration: no frame, resizable,
// at least 960 x 600) in the real window shell under Xvfb, resized the way a
// user does it: xdotool presses on a corner or an edge and drags. Each case
// starts from where the one before left the window.
// Exit code 0 when every drag gave the expected geometry.
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "shell/asset_server.h"
#include "app/context.h"
#include "backends/linux/window_shell_linux.h"

using namespace kavelo;

namespace {

// The page's colour is one the window never paints itself (its background is
// #121110), so only a page that drew shows it.
constexpr unsigned PAGE_COLOUR = 0x2e8b57;
const char* INDEX = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>t</title></head>
<body style="margin:0;background:#2e8b57"></body></html>)";

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::string text(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
         std::to_string(g.y);
}

enum class Spot { BottomRight, Left, Top, TopLeft };

struct Case {
  const char* name;
  Spot spot;
  int dx, dy;
  // The expected change: x, y, width, height.
  int gx, gy, gw, gh;
};

// From 1280 x 800.
const Case CASES[] = {
    {"bottom-right corner inwards", Spot::BottomRight, -100, -60, 0, 0, -100, -60},      // 1180 x 740
    {"bottom-right corner outwards", Spot::BottomRight, 150, 80, 0, 0, 150, 80},         // 1330 x 820
    {"bottom-right corner stops at the minimum", Spot::BottomRight, -1000, -1000, 0, 0, -370, -220},  // 960 x 600
    {"bottom-right corner from the minimum", Spot::BottomRight, 200, 100, 0, 0, 200, 100},  // 1160 x 700
    {"left edge moves the left side", Spot::Left, 40, 0, 40, 0, -40, 0},                  // 1120 x 700
    {"top edge moves the top side", Spot::Top, 0, 50, 0, 50, 0, -50},                     // 1120 x 650
    {"top-left corner outwards", Spot::TopLeft, -30, -20, -30, -20, 30, 20},              // 1150 x 670
};
// (The minimum is checked on the bottom-right corner only: with no window
// manager at all, as here, GDK resizes the window itself and lets a top or
// left edge dragged past the minimum carry the window along; window managers
// keep the opposite edge in place.)

GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Kavelo") == 0) found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

Geometry geometry(GtkWindow* win) {
  Geometry g;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  if (!gdk) return g;
  gdk_window_get_origin(gdk, &g.x, &g.y);
  g.width = gdk_window_get_width(gdk);
  g.height = gdk_window_get_height(gdk);
  return g;
}

// Runs the main loop until `done` holds or 10 s pass.
template <typename F>
bool wait_for(F done) {
  gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// The screen's colour at (x, y), as 0xRRGGBB.
unsigned pixel(int x, int y) {
  GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!p) return 0xffffffffu;
  const guchar* d = gdk_pixbuf_get_pixels(p);
  unsigned rgb = (unsigned(d[0]) << 16) | (unsigned(d[1]) << 8) | d[2];
  g_object_unref(p);
  return rgb;
}

// Presses at (x, y), drags by (dx, dy) in two steps and lets go, with the
// main loop running meanwhile.
bool drag(int x, int y, int dx, int dy) {
  auto n = [](int v) { return std::to_string(v); };
  std::vector<std::string> args = {"xdotool", "mousemove", n(x), n(y), "sleep", "0.2", "mousedown", "1",
                                   "sleep", "0.3", "mousemove_relative", "--", n(dx / 2), n(dy / 2),
                                   "sleep", "0.2", "mousemove_relative", "--", n(dx - dx / 2), n(dy - dy / 2),
                                   "sleep", "0.3", "mouseup", "1"};
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr)) {
    return false;
  }
  bool exited = false;
  g_child_watch_add(
      pid,
      [](GPid p, gint, gpointer done) {
        *static_cast<bool*>(done) = true;
        g_spawn_close_pid(p);
      },
      &exited);
  return wait_for([&] { return exited; });
}

}  // namespace

int main() {
  auto index = brotli_compress(INDEX);
  std::vector<EmbeddedFile> files = {{"/index.html", index}};
  AppContext context = build_app_context({files, {}, {}});

  linux_backend::ShellOptions options;
  options.files = context.files;
  options.windows = {context.main_window};
  options.allowed_window_ops = context.allowed_window_ops;
  auto created = linux_backend::GtkShell::create(std::move(options));
  if (!created) {
    std::cerr << "no shell: " << created.error_text() << "\n";
    return 1;
  }
  auto& shell = **created;

  std::vector<std::string> failures;
  int code = shell.run([&] {
    GtkWindow* win = main_window();
    const Geometry start{0, 0, 1280, 800};
    if (!win || !wait_for([&] {
          Geometry g = geometry(win);
          return gtk_widget_get_mapped(GTK_WIDGET(win)) && g.width == start.width && g.height == start.height;
        })) {
      failures.push_back("the main window did not appear at 1280 x 800");
    } else {
      // The grips lie over the page without drawing: its edges show the
      // page's own colour.
      Geometry g = geometry(win);
      const unsigned page = PAGE_COLOUR;
      if (!wait_for([&] { return pixel(g.x + g.width / 2, g.y + g.height / 2) == page; })) {
        failures.push_back("the page did not draw");
      }
      for (auto [x, y] : {std::pair{g.x + 1, g.y + g.height / 2}, std::pair{g.x + g.width - 2, g.y + g.height - 2},
                          std::pair{g.x + g.width / 2, g.y}}) {
        if (pixel(x, y) != page) failures.push_back("a grip drew over the page at " + std::to_string(x - g.x) + "," +
                                                    std::to_string(y - g.y));
      }
      for (const Case& c : CASES) {
        Geometry before = geometry(win);
        int px = 0, py = 0;
        switch (c.spot) {
          case Spot::BottomRight: px = before.x + before.width - 2; py = before.y + before.height - 2; break;
          case Spot::Left: px = before.x + 1; py = before.y + before.height / 2; break;
          case Spot::Top: px = before.x + before.width / 2; py = before.y + 1; break;
          case Spot::TopLeft: px = before.x + 2; py = before.y + 2; break;
        }
        Geometry want{before.x + c.gx, before.y + c.gy, before.width + c.gw, before.height + c.gh};
        if (!drag(px, py, c.dx, c.dy)) {
          failures.push_back(std::string(c.name) + ": xdotool failed");
          continue;
        }
        // The last configure may still be on its way.
        wait_for([&] { return geometry(win) == want; });
        Geometry got = geometry(win);
        std::cout << c.name << ": " << text(before) << " -> " << text(got) << "\n";
        if (!(got == want)) {
          failures.push_back(std::string(c.name) + ": " + text(got) + ", expected " + text(want));
        }
      }
    }
    shell.quit(failures.empty() ? 0 : 1);
  });
  for (const auto& f : failures) std::cout << "FAIL: " << f << "\n";
  std::fflush(stdout);
  std::_Exit(code);
}
