#pragma once
// The source list: at most MAX_SOURCES records, newest first, kept in
// memory under a lock of its owner and in sources.json.
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/source.h"

namespace kavelo {

class OrderedFileWriter;

namespace platform {
class AppHandle;
class KnownFolders;
}  // namespace platform

// The list as its owner holds it, and where its changes go: the file through
// `writer`, the sources-changed event through `app` (may be null).
struct SourceList {
  std::mutex& mutex;
  std::vector<Source>& list;
  OrderedFileWriter& writer;
  const platform::KnownFolders* folders = nullptr;
  platform::AppHandle* app = nullptr;
};

// sources.json in the data folder (empty when there is no data folder).
std::filesystem::path sources_path(const platform::KnownFolders* folders);

// Replaces sources.json whole and atomically, now.
Status save_sources(const platform::KnownFolders* folders, const std::vector<Source>& list);
// Hands sources.json's new text, from `list`, to `writer`; written soon, off
// this thread (errors are logged; memory stays authoritative). Callers hold
// the list's lock, which keeps saves in order.
void queue_sources_save(OrderedFileWriter& writer, const platform::KnownFolders* folders,
                        const std::vector<Source>& list);

// The start-up read: an empty list when the file is missing or unreadable;
// sources whose image file is gone are left out. Writes and deletes nothing.
std::vector<Source> load_sources(const platform::KnownFolders* folders);

// Deletes the source's image and its window image, each only when it is a
// file inside the captures folder; failures are ignored.
void delete_source_files(const platform::KnownFolders* folders, const Source& source);

// Puts `fresh` at the front of the list in the order given; the oldest beyond
// MAX_SOURCES leave and their files are deleted; sources.json is saved once
// for the whole change; then sources-changed carries the whole list (also when
// `fresh` is empty). Takes the sources lock itself: call it without holding
// the settings or sources lock. A null application handle skips the event.
void add_sources(const SourceList& sources, std::vector<Source> fresh);

// The first record whose id equals `id` exactly, or null.
Source* find_source(std::vector<Source>& list, std::string_view id);
const Source* find_source(const std::vector<Source>& list, std::string_view id);

// sources-changed with `list` as the payload; a null handle does nothing.
void emit_sources_changed(platform::AppHandle* app, const std::vector<Source>& list);

}  // namespace kavelo
