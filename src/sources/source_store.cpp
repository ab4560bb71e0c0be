#include "sources/source_store.h"

#include <mutex>
#include <system_error>

#include "base/atomic_file.h"
#include "base/ordered_file_writer.h"
#include "base/source_json.h"
#include "platform/app_handle.h"
#include "sources/data_dir.h"
#include "base/path_utf8.h"

namespace kavelo {
namespace fs = std::filesystem;

fs::path sources_path(const platform::KnownFolders* folders) {
  return data_file(folders, "sources.json");
}

Status save_sources(const platform::KnownFolders* folders, const std::vector<Source>& list) {
  return write_file_atomic(sources_path(folders), store_json(list));
}

void queue_sources_save(OrderedFileWriter& writer, const platform::KnownFolders* folders,
                        const std::vector<Source>& list) {
  writer.save(sources_path(folders), store_json(list));
}

std::vector<Source> load_sources(const platform::KnownFolders* folders) {
  const auto path = sources_path(folders);
  if (path.empty()) return {};
  auto bytes = read_file(path);
  if (!bytes) return {};
  auto read = sources_from_text(*bytes);
  if (!read) return {};
  std::vector<Source> list = std::move(read).value();
  std::erase_if(list, [](const Source& s) {
    std::error_code ec;
    const auto st = fs::status(path_from_utf8(s.path), ec);
    return ec || !fs::exists(st);
  });
  return list;
}

void delete_source_files(const platform::KnownFolders* folders, const Source& source) {
  auto remove = [&](const std::string& stored) {
    if (auto file = captures_file(folders, path_from_utf8(stored))) {
      std::error_code ec;
      fs::remove(*file, ec);
    }
  };
  remove(source.path);
  if (source.windowImage) remove(*source.windowImage);
}

void add_sources(const SourceList& sources, std::vector<Source> fresh) {
  const platform::KnownFolders* folders = sources.folders;
  {
    std::lock_guard lock(sources.mutex);
    auto& list = sources.list;
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      list.insert(list.begin(), std::move(*it));
      while (list.size() > MAX_SOURCES) {
        Source dropped = std::move(list.back());
        list.pop_back();
        delete_source_files(folders, dropped);
      }
    }
    if (!fresh.empty()) queue_sources_save(sources.writer, folders, list);
  }
  std::lock_guard lock(sources.mutex);
  emit_sources_changed(sources.app, sources.list);
}

Source* find_source(std::vector<Source>& list, std::string_view id) {
  for (auto& s : list) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const Source* find_source(const std::vector<Source>& list, std::string_view id) {
  for (const auto& s : list) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

void emit_sources_changed(platform::AppHandle* app, const std::vector<Source>& list) {
  if (app != nullptr) app->emit("sources-changed", sources_json(list));
}

}  // namespace kavelo
