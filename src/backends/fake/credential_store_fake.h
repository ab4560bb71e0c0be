#pragma once
// A credential store in memory for tests. It can be switched to behave like a
// store that does not answer.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace kavelo::fake_backend {

class MemoryCredentialStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override;
  Status write(const platform::CredentialEntry& entry, const std::string& secret) override;
  Status remove(const platform::CredentialEntry& entry) override;

  // While unavailable every call fails and nothing changes.
  void set_unavailable(bool unavailable);
  // The stored secret, bypassing the unavailable switch (for assertions).
  std::optional<std::string> peek(const platform::CredentialEntry& entry) const;
  int writes() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  bool unavailable_ = false;
  int writes_ = 0;
};

}  // namespace kavelo::fake_backend
