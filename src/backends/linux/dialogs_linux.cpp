/*
 * Shows native GTK open and save choosers and returns the chosen paths. run builds the dialog with
 * make_dialog. On the UI thread it runs the dialog modally. Elsewhere it posts the dialog's
 * creation to the UI thread and blocks on a future that the dialog's response handler fulfils.
 * save_file keeps the first path of the save variant and maps an empty result to nullopt.
 */
#include "backends/linux/dialogs_linux.h"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <memory>

namespace kavelo::linux_backend {

namespace {

GtkFileChooserNative* make_dialog(bool save, const std::string& title, const std::string& suggested,
                                  const std::vector<platform::FileFilter>& filters) {
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  if (save) {
    // Saving asks before replacing an existing file; opening allows several files.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  } else {
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
  }
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Patterns are case-sensitive: admit "PNG" as well as "png".
      std::string pattern = "*.";
      // Each letter becomes a bracket pair, and other characters stay as they are. "png" gives
      // "*.[pP][nN][gG]"; "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
      for (char c : ext) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          pattern += '[';
          pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  return d;
}

std::vector<std::filesystem::path> chosen(GtkFileChooserNative* d) {
  std::vector<std::filesystem::path> out;
  // The list and each name are newly allocated: every name is copied into a path and freed, then
  // the list itself is freed.
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
  for (GSList* f = files; f; f = f->next) {
    out.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return out;
}

}  // namespace

LinuxDialogs::LinuxDialogs(std::function<void(std::function<void()>)> post_to_ui,
                           std::function<bool()> on_ui_thread)
    : post_(std::move(post_to_ui)), on_ui_(std::move(on_ui_thread)) {}

std::vector<std::filesystem::path> LinuxDialogs::run(bool save, const std::string& title,
                                                     const std::string& suggested,
                                                     const std::vector<platform::FileFilter>& filters) {
  if (on_ui_()) {
    GtkFileChooserNative* d = make_dialog(save, title, suggested, filters);
    std::vector<std::filesystem::path> out;
    // Any response but accept, such as cancel or close, yields an empty vector.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) out = chosen(d);
    g_object_unref(d);
    return out;
  }
  // A shared promise lets the posted lambda and the response handler outlive this frame's
  // ownership. [=] copies the title, suggestion and filters into the posted work.
  auto promise = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto answer = promise->get_future();
  post_([=] {
    GtkFileChooserNative* d = make_dialog(save, title, suggested, filters);
    // A heap-held shared_ptr rides as the C callback's user data. The handler deletes it after
    // setting the value.
    auto* held = new std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>(promise);
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer p) {
                       auto* pr = static_cast<std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>*>(p);
                       std::vector<std::filesystem::path> out;
                       if (response == GTK_RESPONSE_ACCEPT) out = chosen(GTK_FILE_CHOOSER_NATIVE(dialog));
                       (*pr)->set_value(std::move(out));
                       delete pr;
                       // Drops the reference from gtk_file_chooser_native_new, ending the dialog
                       // once it has answered.
                       g_object_unref(dialog);
                     }),
                     held);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  });
  // Blocks the calling thread until the response arrives. This path is reached only off the UI
  // thread, so the UI thread stays free to show the dialog.
  return answer.get();
}

std::vector<std::filesystem::path> LinuxDialogs::open_files(const std::string& title,
                                                            const std::vector<platform::FileFilter>& filters) {
  return run(false, title, "", filters);
}

std::optional<std::filesystem::path> LinuxDialogs::save_file(const std::string& title,
                                                             const std::string& suggested_name,
                                                             const std::vector<platform::FileFilter>& filters) {
  auto files = run(true, title, suggested_name, filters);
  // A cancelled save returns nullopt.
  if (files.empty()) return std::nullopt;
  return files.front();
}

}  // namespace kavelo::linux_backend
