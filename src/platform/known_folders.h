#pragma once
// Per-user folders the program keeps its files in. On Windows these are the
// roaming and local application-data known folders; elsewhere the backend
// maps them to the platform's own conventions.
#include <filesystem>
#include <optional>

namespace kavelo::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // Roaming application data (the program's data folder lives under it).
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  // Local (machine-bound) application data.
  virtual std::optional<std::filesystem::path> local_app_data() const = 0;
  // The user's home folder, where one exists.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // A folder only this user can reach, for when no application-data folder
  // is known; never a folder shared with other users.
  virtual std::optional<std::filesystem::path> private_fallback() const { return std::nullopt; }
};

}  // namespace kavelo::platform
