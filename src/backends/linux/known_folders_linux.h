#pragma once
// Known folders on Linux, after the XDG base-directory conventions:
// roaming data in $XDG_CONFIG_HOME (else ~/.config), local data in
// $XDG_DATA_HOME (else ~/.local/share). Relative XDG values are ignored, as
// the conventions ask.
#include "platform/known_folders.h"

namespace kavelo::linux_backend {

class LinuxKnownFolders : public platform::KnownFolders {
 public:
  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> local_app_data() const override;
  // $HOME, else the home folder in the user database.
  std::optional<std::filesystem::path> home() const override;
  // "kavelo-<uid>" in the temporary folder, owner-only: created when missing
  // and refused when it is a link, belongs to someone else or others can
  // reach it and it can't be tightened.
  std::optional<std::filesystem::path> private_fallback() const override;
};

}  // namespace kavelo::linux_backend
