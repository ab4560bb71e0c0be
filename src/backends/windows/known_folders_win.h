#pragma once
// Known folders on Windows, from the shell's known-folder ids: roaming and
// local application data, and the user's profile folder.
#include "platform/known_folders.h"

namespace kavelo::win_backend {

class WindowsKnownFolders : public platform::KnownFolders {
 public:
  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> local_app_data() const override;
  std::optional<std::filesystem::path> home() const override;
  // The user's temporary folder (in the user's profile, so private to the
  // user) stands in when the roaming folder is missing.
  std::optional<std::filesystem::path> private_fallback() const override;
};

}  // namespace kavelo::win_backend
