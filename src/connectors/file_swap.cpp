#include "connectors/file_swap.h"
#include "base/os_error_text.h"
#include "base/path_utf8.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace kavelo::connectors {

namespace fs = std::filesystem;

namespace {

// One std::filesystem call, `call(ec)`: its error, and the error's text in the
// system's words, read at once, before a later call (a clean-up) changes the
// thread's last system error.
struct FsOutcome {
  std::error_code ec;
  std::string text;
  explicit operator bool() const { return !ec; }
  Error error() const { return make_error(text); }
};

template <class Call>
FsOutcome fs_call(Call&& call) {
  FsOutcome out;
  clear_os_error();
  call(out.ec);
  if (out.ec) out.text = os_error_text(out.ec);
  return out;
}

// A hidden sibling of `p`; Blender and SketchUp load every script in their
// plug-in folders, so the name never ends in one of their extensions.
fs::path sibling(const fs::path& p, const char* tag) {
  return p.parent_path() / path_from_utf8("." + path_to_utf8(p.filename()) + tag);
}

struct Entries {
  std::vector<fs::path> dirs, files;
};

Result<Entries> list_entries(const fs::path& dir) {
  Entries e;
  fs::directory_iterator it;
  if (auto r = fs_call([&](std::error_code& ec) { it = fs::directory_iterator(dir, ec); }); !r) return r.error();
  for (const fs::directory_iterator end; it != end;) {
    bool is_dir = false;
    if (auto r = fs_call([&](std::error_code& ec) { is_dir = it->is_directory(ec); }); !r) return r.error();
    (is_dir ? e.dirs : e.files).push_back(it->path());
    if (auto r = fs_call([&](std::error_code& ec) { it.increment(ec); }); !r) return r.error();
  }
  std::sort(e.dirs.begin(), e.dirs.end());
  std::sort(e.files.begin(), e.files.end());
  return e;
}

}  // namespace

Status ensure_dir(const fs::path& dir) {
  if (auto r = fs_call([&](std::error_code& ec) { fs::create_directories(dir, ec); }); !r) return r.error();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    clear_os_error();
    return make_error(os_error_text(std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

Status copy_dir(const fs::path& from, const fs::path& to) {
  if (Status s = ensure_dir(to); !s) return s;
  auto entries = list_entries(from);
  if (!entries) return entries.error();
  for (const auto& d : entries->dirs)
    if (Status s = copy_dir(d, to / d.filename()); !s) return s;
  for (const auto& f : entries->files) {
    auto r = fs_call([&](std::error_code& ec) {
      fs::copy_file(f, to / f.filename(), fs::copy_options::overwrite_existing, ec);
    });
    if (!r) return r.error();
  }
  return {};
}

Status replace_file(const fs::path& from, const fs::path& to) {
  fs::path staging = sibling(to, ".kavelo-new");
  std::error_code ignored;
  fs::remove(staging, ignored);
  auto r = fs_call([&](std::error_code& ec) {
    fs::copy_file(from, staging, fs::copy_options::overwrite_existing, ec);
  });
  if (r) r = fs_call([&](std::error_code& ec) { fs::rename(staging, to, ec); });
  if (!r) {
    fs::remove(staging, ignored);
    return r.error();
  }
  return {};
}

Status replace_dir(const fs::path& to, const std::function<Status(const fs::path&)>& fill) {
  fs::path staging = sibling(to, ".kavelo-new");
  fs::path old = sibling(to, ".kavelo-old");
  std::error_code ignored;
  // Left-overs of an attempt that was cut short; a working copy that was
  // moved aside and never put back is restored first.
  fs::remove_all(staging, ignored);
  if (!fs::exists(fs::symlink_status(to, ignored)) && fs::exists(fs::symlink_status(old, ignored)))
    fs::rename(old, to, ignored);
  fs::remove_all(old, ignored);

  Status filled = fill(staging);
  if (!filled) {
    fs::remove_all(staging, ignored);
    return filled;
  }
  fs::file_status st;
  auto r = fs_call([&](std::error_code& ec) { st = fs::symlink_status(to, ec); });
  if (!r && r.ec != std::errc::no_such_file_or_directory) {
    fs::remove_all(staging, ignored);
    return r.error();
  }
  bool had_old = fs::exists(st);
  if (had_old) r = fs_call([&](std::error_code& ec) { fs::rename(to, old, ec); });
  if (had_old && !r) {
    fs::remove_all(staging, ignored);
    return r.error();
  }
  r = fs_call([&](std::error_code& ec) { fs::rename(staging, to, ec); });
  if (!r) {
    fs::remove_all(staging, ignored);
    // Put the working copy back; should that fail too, it stays beside under
    // its hidden name rather than being deleted.
    if (had_old) fs::rename(old, to, ignored);
    return r.error();
  }
  fs::remove_all(old, ignored);
  return {};
}

Status install_entries(const fs::path& from, const fs::path& to) {
  if (Status s = ensure_dir(to); !s) return s;
  auto entries = list_entries(from);
  if (!entries) return entries.error();
  for (const auto& d : entries->dirs) {
    Status s = replace_dir(to / d.filename(), [&](const fs::path& staging) { return copy_dir(d, staging); });
    if (!s) return s;
  }
  for (const auto& f : entries->files)
    if (Status s = replace_file(f, to / f.filename()); !s) return s;
  return {};
}

Status remove_path(const fs::path& p) {
  auto r = fs_call([&](std::error_code& ec) { fs::remove_all(p, ec); });
  if (!r && r.ec != std::errc::no_such_file_or_directory) return r.error();
  return {};
}

}  // namespace kavelo::connectors
