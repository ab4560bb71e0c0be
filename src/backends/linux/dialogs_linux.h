#pragma once
// Native file dialogs through GtkFileChooserNative (portal-aware). Callable
// from any thread: the dialog runs on the user-interface thread and the
// caller waits for the answer.
#include <functional>

#include "platform/dialogs.h"

namespace kavelo::linux_backend {

class LinuxDialogs : public platform::Dialogs {
 public:
  // `post_to_ui` runs work on the user-interface thread; `on_ui_thread` says
  // whether the caller is already there.
  LinuxDialogs(std::function<void(std::function<void()>)> post_to_ui, std::function<bool()> on_ui_thread);
  std::vector<std::filesystem::path> open_files(const std::string& title,
                                                const std::vector<platform::FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& suggested_name,
                                                 const std::vector<platform::FileFilter>& filters) override;

 private:
  std::vector<std::filesystem::path> run(bool save, const std::string& title, const std::string& suggested,
                                         const std::vector<platform::FileFilter>& filters);
  std::function<void(std::function<void()>)> post_;
  std::function<bool()> on_ui_;
};

}  // namespace kavelo::linux_backend
