#pragma once
// Native file dialogs. Both block until the user answers, so callers run them
// off the user-interface thread; the backend marshals to it as it must.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavelo::platform {

struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // without the dot: "png", "jpg"
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Empty when the user cancels.
  virtual std::vector<std::filesystem::path> open_files(const std::string& title,
                                                        const std::vector<FileFilter>& filters) = 0;
  // None when the user cancels.
  virtual std::optional<std::filesystem::path> save_file(const std::string& title,
                                                         const std::string& suggested_name,
                                                         const std::vector<FileFilter>& filters) = 0;
};

}  // namespace kavelo::platform
