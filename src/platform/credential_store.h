#pragma once
// The operating system's store for the one sign-in: a secret text kept under
// a service name and a user name, readable by this user only.
//
// Calls may block (a round trip to the store's daemon): make them off the
// user-interface thread.
#include <optional>
#include <string>

#include "base/result.h"

namespace kavelo::platform {

struct CredentialEntry {
  std::string service;
  std::string user;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret; nothing when no such entry exists; an error when the
  // store cannot be reached or read.
  virtual Result<std::optional<std::string>> read(const CredentialEntry& entry) = 0;
  // Creates the entry or replaces its secret.
  virtual Status write(const CredentialEntry& entry, const std::string& secret) = 0;
  // Deleting an entry that does not exist is not an error.
  virtual Status remove(const CredentialEntry& entry) = 0;
};

}  // namespace kavelo::platform
