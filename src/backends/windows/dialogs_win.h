#pragma once
// Native file dialogs through the shell's IFileOpenDialog and IFileSaveDialog.
// Each dialog runs on a thread of its own in a single-threaded COM apartment
// (it brings its own message loop), so any caller may wait for it.
#include <functional>

#include <windows.h>

#include "platform/dialogs.h"

namespace kavelo::win_backend {

class WindowsDialogs : public platform::Dialogs {
 public:
  // `owner` names the window the dialog belongs to (none: no owner).
  explicit WindowsDialogs(std::function<HWND()> owner = {});
  std::vector<std::filesystem::path> open_files(const std::string& title,
                                                const std::vector<platform::FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& suggested_name,
                                                 const std::vector<platform::FileFilter>& filters) override;

 private:
  std::function<HWND()> owner_;
};

// The filter's pattern for the dialog: "*.png;*.jpg".
std::wstring filter_pattern(const platform::FileFilter& filter);

}  // namespace kavelo::win_backend
