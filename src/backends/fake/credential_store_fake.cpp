/*
 * Keeps secrets in a map keyed by service and user under one mutex. While the unavailable switch
 * is on, read, write and remove fail before touching the map; peek and writes() let tests inspect
 * the map regardless.
 */
#include "backends/fake/credential_store_fake.h"

namespace kavelo::fake_backend {

namespace {
const char* const kUnavailable = "The credential store is not available.";
}

Result<std::optional<std::string>> MemoryCredentialStore::read(const platform::CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return make_error(kUnavailable);
  auto it = entries_.find({entry.service, entry.user});
  // A missing entry succeeds with an empty optional, so callers can tell "nothing stored" from
  // "store unavailable".
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Status MemoryCredentialStore::write(const platform::CredentialEntry& entry, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return make_error(kUnavailable);
  entries_[{entry.service, entry.user}] = secret;
  // Only successful writes are counted, including overwrites of an existing key.
  ++writes_;
  return {};
}

Status MemoryCredentialStore::remove(const platform::CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return make_error(kUnavailable);
  // Removing an entry that is not there still succeeds.
  entries_.erase({entry.service, entry.user});
  return {};
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

std::optional<std::string> MemoryCredentialStore::peek(const platform::CredentialEntry& entry) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({entry.service, entry.user});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int MemoryCredentialStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace kavelo::fake_backend
