#pragma once
// Known folders for tests: whatever the test sets, nothing from the
// environment.
#include "platform/known_folders.h"

namespace kavelo::fake_backend {

class FakeKnownFolders : public platform::KnownFolders {
 public:
  FakeKnownFolders() = default;
  // Roaming, local and home all under `root`.
  explicit FakeKnownFolders(const std::filesystem::path& root)
      : roaming(root / "roaming"), local(root / "local"), home_dir(root / "home") {}

  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
  std::optional<std::filesystem::path> local_app_data() const override { return local; }
  std::optional<std::filesystem::path> home() const override { return home_dir; }
  std::optional<std::filesystem::path> private_fallback() const override { return fallback; }

  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> fallback;
};

}  // namespace kavelo::fake_backend
