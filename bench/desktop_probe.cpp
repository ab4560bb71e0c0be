// Measures a desktop program on the current X display, for bench/desktop_bench.sh.
//
//   desktop_probe startup --title T [--skip-top PX] [--colours N] [--settle-ms MS] [--idle-s S] [--log FILE]
//                         -- PROGRAM ARGS...
//     Starts the program and polls the screen until the top-level window
//     titled T shows a painted page (more than N colours, 20 unless told,
//     below the top PX pixels), waits MS, adds up the proportional set size
//     (PSS), the private memory (USS) and the anonymous memory of the program
//     and every process below it, then counts their CPU time over S seconds
//     of idling. Prints "paint_ms=... pss_kib=... uss_kib=... anon_kib=...
//     processes=... idle_cpu_pct=..."
//     then one "process NAME PSS_KIB USS_KIB" line per process and one
//     "idle NAME PERCENT %" line per process name.
//
//   desktop_probe capture --modeller FAKE_MODELLER [--size WxH] [--runs N] [--log FILE] -- KAVELO ARGS...
//     Starts the stand-in modelling program (as "3dsmax") and Kavelo (whose
//     standard error must carry event names: KAVELO_TEST_HOOKS=1), brings the
//     stand-in to the front, then N times presses Ctrl+Alt+G through xdotool
//     and times the press until Kavelo reports capture-done. Prints
//     "capture_ms=..." per run; Kavelo's standard error goes to FILE.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "desktop_probe: %s\n", text.c_str());
  std::exit(1);
}

// Spawns argv; standard output and error go to `out_fd` / `err_fd` when >= 0.
pid_t spawn(const std::vector<std::string>& argv, int out_fd = -1, int err_fd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) die("cannot start " + argv[0]);
  return pid;
}

int run_and_wait(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------------------
// Processes

struct ProcStat {
  pid_t ppid = 0;
  std::string name;
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat s;
  s.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> f;
  std::string field;
  while (rest >> field) f.push_back(field);
  // Fields from 3 on: state ppid ...
  if (f.size() < 2) return std::nullopt;
  s.ppid = static_cast<pid_t>(std::stol(f[1]));
  return s;
}

// The program and every process below it.
std::map<pid_t, ProcStat> process_tree(pid_t root) {
  std::map<pid_t, ProcStat> all;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename().string();
    if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
    if (auto s = read_stat(static_cast<pid_t>(std::stol(n)))) all.emplace(static_cast<pid_t>(std::stol(n)), *s);
  }
  std::map<pid_t, ProcStat> tree;
  if (!all.count(root)) return tree;
  tree.emplace(root, all[root]);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, s] : all) {
      if (!tree.count(pid) && tree.count(s.ppid)) {
        tree.emplace(pid, s);
        grew = true;
      }
    }
  }
  return tree;
}

// Time on the CPU of each thread of `pid`, in nanoseconds, by thread id. The
// scheduler counts it exactly; utime and stime come in 10 ms ticks, too
// coarse for an idle program's fraction of a percent.
std::map<pid_t, unsigned long long> thread_run_ns(pid_t pid) {
  std::map<pid_t, unsigned long long> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(e.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) out[static_cast<pid_t>(std::stol(e.path().filename().string()))] = ns;
  }
  return out;
}

struct Memory {
  long pss_kib = 0;
  long uss_kib = 0;   // pages mapped by this process alone
  long anon_kib = 0;  // anonymous pages: the process's own data
};

// PSS splits each shared page among every process that maps it, and USS
// counts a library page only while no other process maps it, so both move
// with whatever else runs on the machine (another WebKit program maps the
// same libraries); anonymous memory does not.
Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Memory m;
  auto kib = [&](const char* key) { return line.rfind(key, 0) == 0 ? std::stol(line.substr(std::strlen(key))) : 0; };
  while (std::getline(in, line)) {
    m.pss_kib += kib("Pss:");
    m.uss_kib += kib("Private_Clean:") + kib("Private_Dirty:");
    m.anon_kib += kib("Anonymous:");
  }
  return m;
}

void stop_tree(pid_t root) {
  auto tree = process_tree(root);
  ::kill(root, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (::waitpid(root, &status, WNOHANG) == root) break;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(root, SIGKILL);
  ::waitpid(root, nullptr, WNOHANG);
  for (const auto& [pid, s] : tree) {
    if (pid != root) ::kill(pid, SIGKILL);
  }
}

// ---------------------------------------------------------------------------
// Windows

std::string window_name(Display* dpy, Window w) {
  XTextProperty prop;
  std::string out;
  if (XGetWMName(dpy, w, &prop) && prop.value) {
    out.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
    XFree(prop.value);
  }
  return out;
}

// A viewable top-level window titled `title`, child of the root (no window manager).
std::optional<Window> find_window(Display* dpy, const std::string& title) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  std::optional<Window> found;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return found;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (window_name(dpy, children[i]) == title) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// True once the window's screen area below `skip_top` holds more than
// `colours` distinct colours: a plain background (the window before its page
// draws) has one or two, anti-aliased text has dozens.
bool painted(Display* dpy, Window w, int skip_top, std::size_t colours_needed) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.height <= skip_top) return false;
  XImage* img = XGetImage(dpy, w, 0, skip_top, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height - skip_top), AllPlanes, ZPixmap);
  if (!img) return false;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < img->height && colours.size() <= colours_needed; y += 2) {
    for (int x = 0; x < img->width && colours.size() <= colours_needed; x += 2) {
      colours.insert(XGetPixel(img, x, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(img);
  return colours.size() > colours_needed;
}

std::string arg_value(std::vector<std::string>& args, const std::string& name, const std::string& fallback) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return fallback;
  std::string v = *(it + 1);
  args.erase(it, it + 2);
  return v;
}

std::vector<std::string> command_after_dashes(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--");
  if (it == args.end() || it + 1 == args.end()) die("no program after --");
  return {it + 1, args.end()};
}

std::string fmt_idle(const std::string& name, double pct) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", pct);
  return "idle " + name + " " + text + " %";
}

int startup(std::vector<std::string> args) {
  const auto command = command_after_dashes(args);
  args.erase(std::find(args.begin(), args.end(), "--"), args.end());
  const std::string title = arg_value(args, "--title", "");
  const int skip_top = std::stoi(arg_value(args, "--skip-top", "0"));
  const auto colours = static_cast<std::size_t>(std::stoul(arg_value(args, "--colours", "20")));
  const int settle_ms = std::stoi(arg_value(args, "--settle-ms", "3000"));
  const int idle_s = std::stoi(arg_value(args, "--idle-s", "10"));
  const std::string log = arg_value(args, "--log", "/dev/null");

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) die("no display");
  XSetErrorHandler(ignore_errors);
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  const auto start = Clock::now();
  const pid_t pid = spawn(command, log_fd, log_fd);
  double paint_ms = -1;
  while (ms_since(start) < 30000) {
    if (auto w = find_window(dpy, title); w && painted(dpy, *w, skip_top, colours)) {
      paint_ms = ms_since(start);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (paint_ms < 0) {
    stop_tree(pid);
    die("the window \"" + title + "\" showed no page within 30 s");
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  auto tree = process_tree(pid);
  Memory total;
  std::vector<std::string> lines;
  for (const auto& [p, s] : tree) {
    const Memory m = memory_of(p);
    total.pss_kib += m.pss_kib;
    total.uss_kib += m.uss_kib;
    total.anon_kib += m.anon_kib;
    lines.push_back("process " + s.name + " " + std::to_string(m.pss_kib) + " " + std::to_string(m.uss_kib));
  }

  // Idle CPU: the run time of every thread of every process of the tree,
  // read every 250 ms so that a thread that ends on the way still counts
  // (all but its last moments); one that starts on the way counts from zero.
  struct Seen {
    std::string process;
    unsigned long long first = 0;
    unsigned long long last = 0;
  };
  std::map<std::pair<pid_t, pid_t>, Seen> threads;
  auto look = [&](bool at_start) {
    for (const auto& [p, s] : process_tree(pid)) {
      for (const auto& [tid, ns] : thread_run_ns(p)) {
        auto [it, fresh] = threads.try_emplace({p, tid}, Seen{s.name, at_start ? ns : 0, ns});
        if (!fresh) it->second.last = ns;
      }
    }
  };
  const auto t0 = Clock::now();
  look(true);
  const auto idle_until = t0 + std::chrono::seconds(idle_s);
  while (Clock::now() < idle_until) {
    std::this_thread::sleep_until(std::min(idle_until, Clock::now() + 250ms));
    look(false);
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::map<std::string, double> busy_ns;
  double total_ns = 0;
  for (const auto& [key, t] : threads) {
    const double ns = static_cast<double>(t.last - std::min(t.first, t.last));
    busy_ns[t.process] += ns;
    total_ns += ns;
  }
  const double cpu_pct = 100.0 * total_ns / 1e9 / secs;
  for (const auto& [name, ns] : busy_ns) lines.push_back(fmt_idle(name, 100.0 * ns / 1e9 / secs));

  std::printf("paint_ms=%.0f pss_kib=%ld uss_kib=%ld anon_kib=%ld processes=%zu idle_cpu_pct=%.3f\n", paint_ms,
              total.pss_kib, total.uss_kib, total.anon_kib, tree.size(), cpu_pct);
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  std::fflush(stdout);
  stop_tree(pid);
  XCloseDisplay(dpy);
  return 0;
}

// Reads lines from a non-blocking descriptor.
class LineReader {
 public:
  // Every line read is also written to `tee` when given.
  explicit LineReader(int fd, FILE* tee = nullptr) : fd_(fd), tee_(tee) {}
  // The next line, or none when nothing came within `timeout`.
  std::optional<std::string> next(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (tee_) std::fprintf(tee_, "%s\n", line.c_str());
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Reads and drops whatever comes for `d`.
  void drain(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
      (void)next(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    }
  }
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout, std::string* seen = nullptr) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) return false;
      if (seen) *seen += *line + "\n";
      if (line->find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  int fd_;
  FILE* tee_;
  std::string buf_;
};

int capture(std::vector<std::string> args) {
  const auto command = command_after_dashes(args);
  args.erase(std::find(args.begin(), args.end(), "--"), args.end());
  const std::string modeller = arg_value(args, "--modeller", "");
  const std::string size = arg_value(args, "--size", "1600x1000");
  const int runs = std::stoi(arg_value(args, "--runs", "10"));
  const std::string log_path = arg_value(args, "--log", "");
  FILE* log_file = log_path.empty() ? nullptr : std::fopen(log_path.c_str(), "w");
  if (modeller.empty()) die("--modeller is needed");

  // The stand-in runs under a modelling program's name.
  const auto bin = std::filesystem::temp_directory_path() / ("desktop-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bin);
  const auto exe = bin / "3dsmax";
  std::filesystem::copy_file(modeller, exe, std::filesystem::copy_options::overwrite_existing);
  int mod_out[2];
  if (::pipe(mod_out) != 0) die("pipe");
  const pid_t mod = spawn({exe.string(), "--size", size, "--at", "0,0"}, mod_out[1], -1);
  ::close(mod_out[1]);
  LineReader mod_lines(mod_out[0]);
  std::string window;
  for (int i = 0; i < 2; ++i) {
    auto line = mod_lines.next(10s);
    if (!line) die("the stand-in modelling program did not start");
    if (line->rfind("window ", 0) == 0) window = line->substr(7);
  }
  if (window.empty()) die("the stand-in modelling program reported no window");

  int err[2];
  if (::pipe(err) != 0) die("pipe");
  const int null_fd = ::open("/dev/null", O_WRONLY);
  const pid_t kavelo = spawn(command, null_fd, err[1]);
  ::close(err[1]);
  LineReader log(err[0], log_file);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) die("no display");
  XSetErrorHandler(ignore_errors);
  const auto start = Clock::now();
  while (ms_since(start) < 30000) {
    if (auto w = find_window(dpy, "Kavelo"); w && painted(dpy, *w, 0, 20)) break;
    (void)log.next(20ms);
  }
  // The user comes back to the modelling program and works in it a moment.
  run_and_wait({"xdotool", "windowraise", window, "windowfocus", "--sync", window, "mousemove", "800", "500"});
  log.drain(1000ms);
  for (int i = 0; i < runs; ++i) {
    const auto pressed = Clock::now();
    const pid_t key = spawn({"xdotool", "key", "ctrl+alt+g"});
    std::string seen;
    const bool done = log.wait_for("event capture-done", 10s, &seen);
    const double ms = ms_since(pressed);
    ::waitpid(key, nullptr, 0);
    if (!done || seen.find("event capture-error") != std::string::npos) {
      stop_tree(kavelo);
      stop_tree(mod);
      die("no capture-done after the shortcut; Kavelo said:\n" + seen);
    }
    std::printf("capture_ms=%.1f\n", ms);
    std::fflush(stdout);
    // Back to the modelling program (the capture brings Kavelo forward).
    run_and_wait({"xdotool", "windowraise", window, "windowfocus", "--sync", window});
    log.drain(500ms);
  }
  stop_tree(kavelo);
  stop_tree(mod);
  std::filesystem::remove_all(bin);
  XCloseDisplay(dpy);
  if (log_file) std::fclose(log_file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) die("usage: desktop_probe startup|capture ...");
  const std::string what = args.front();
  args.erase(args.begin());
  if (what == "startup") return startup(args);
  if (what == "capture") return capture(args);
  die("unknown measurement " + what);
}
