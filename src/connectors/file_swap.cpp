#include "connectors/file_swap.h"
#include "base/path_utf8.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kavelo::connectors {

namespace fs = std::filesystem;

namespace {

Status os_error(const std::error_code& ec) { return make_error(ec.message()); }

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
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    bool is_dir = it->is_directory(type_ec);
    if (type_ec) return make_error(type_ec.message());
    (is_dir ? e.dirs : e.files).push_back(it->path());
  }
  if (ec) return make_error(ec.message());
  std::sort(e.dirs.begin(), e.dirs.end());
  std::sort(e.files.begin(), e.files.end());
  return e;
}

}  // namespace

Status ensure_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return os_error(ec);
  if (!fs::is_directory(dir, ec)) return os_error(std::make_error_code(std::errc::not_a_directory));
  return {};
}

Status copy_dir(const fs::path& from, const fs::path& to) {
  if (Status s = ensure_dir(to); !s) return s;
  auto entries = list_entries(from);
  if (!entries) return entries.error();
  for (const auto& d : entries->dirs)
    if (Status s = copy_dir(d, to / d.filename()); !s) return s;
  for (const auto& f : entries->files) {
    std::error_code ec;
    fs::copy_file(f, to / f.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) return os_error(ec);
  }
  return {};
}

Status replace_file(const fs::path& from, const fs::path& to) {
  fs::path staging = sibling(to, ".kavelo-new");
  std::error_code ec;
  fs::remove(staging, ec);
  fs::copy_file(from, staging, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(staging, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return os_error(ec);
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
  std::error_code ec;
  fs::file_status st = fs::symlink_status(to, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    fs::remove_all(staging, ignored);
    return os_error(ec);
  }
  ec.clear();
  bool had_old = fs::exists(st);
  if (had_old) fs::rename(to, old, ec);
  if (ec) {
    fs::remove_all(staging, ignored);
    return os_error(ec);
  }
  fs::rename(staging, to, ec);
  if (ec) {
    fs::remove_all(staging, ignored);
    // Put the working copy back; should that fail too, it stays beside under
    // its hidden name rather than being deleted.
    if (had_old) fs::rename(old, to, ignored);
    return os_error(ec);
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
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return os_error(ec);
  return {};
}

}  // namespace kavelo::connectors
