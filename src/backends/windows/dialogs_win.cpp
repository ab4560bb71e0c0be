/*
 * Shows the shell's open or save dialog and turns the picked items into file paths. Both
 * WindowsDialogs methods go through run_dialog, which starts a thread, makes it a single-threaded
 * COM apartment, creates the dialog, sets its file types, options, title and suggested name, shows
 * it and collects the paths, then joins that thread before returning. filter_pattern builds each
 * file type's pattern, and item_path turns one shell item into a path. A cancelled or failed
 * dialog gives an empty list, which save_file turns into no path.
 */
#include "backends/windows/dialogs_win.h"

#include <objbase.h>
#include <shobjidl.h>

#include <thread>

#include "base/log.h"
#include "base/win_text.h"
#include "backends/windows/handles_win.h"

namespace kavelo::win_backend {
namespace fs = std::filesystem;

namespace {

// The shell allocates the path string, so it is copied into the path and then freed with
// CoTaskMemFree; an item with no file-system path gives nothing.
std::optional<fs::path> item_path(IShellItem* item) {
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  fs::path out(path);
  ::CoTaskMemFree(path);
  return out;
}

// Runs one dialog on a thread of its own, in a single-threaded apartment.
std::vector<fs::path> run_dialog(bool save, HWND owner, const std::string& title, const std::string& suggested,
                                 const std::vector<platform::FileFilter>& filters) {
  std::vector<fs::path> paths;
  // The lambda fills `paths` by reference; join() runs before the return, so the vector is still
  // alive while the thread writes to it.
  std::thread([&] {
    // The new thread has no apartment yet, so it sets up its own; CoUninitialize below runs only
    // if this succeeded, which keeps the two calls balanced.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    {
      // The inner scope releases the dialog and every item before CoUninitialize, so no COM
      // release runs after the apartment is gone.
      Com<IFileDialog> dialog;
      const HRESULT made =
          save ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                    dialog.put_void())
               : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    dialog.put_void());
      if (FAILED(made)) {
        log_line("the file dialog could not be created: " + windows_error_text(static_cast<unsigned long>(made)));
      } else {
        // COMDLG_FILTERSPEC holds only pointers, so these vectors own the wide strings, and specs
        // is built only after both are full, so no later push_back moves a buffer it points into.
        std::vector<std::wstring> names, patterns;
        for (const auto& f : filters) {
          names.push_back(wide_from_utf8(f.name));
          patterns.push_back(filter_pattern(f));
        }
        std::vector<COMDLG_FILTERSPEC> specs;
        for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
        // With no filters, the dialog is left with no file types.
        if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
        // A save asks before overwriting a file; an open allows several files and requires each
        // one to exist.
        options |= save ? FOS_OVERWRITEPROMPT : (FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST);
        dialog->SetOptions(options);
        if (!title.empty()) dialog->SetTitle(wide_from_utf8(title).c_str());
        if (save && !suggested.empty()) dialog->SetFileName(wide_from_utf8(suggested).c_str());
        // Show fails when the user cancels, which leaves `paths` empty.
        if (SUCCEEDED(dialog->Show(owner))) {
          if (save) {
            Com<IShellItem> item;
            if (SUCCEEDED(dialog->GetResult(item.put()))) {
              if (auto p = item_path(item.get())) paths.push_back(*p);
            }
          } else {
            Com<IFileOpenDialog> open;
            Com<IShellItemArray> items;
            DWORD count = 0;
            // Only IFileOpenDialog gives several results, so it is queried from the dialog; an
            // item that can't be fetched or has no path is skipped.
            if (SUCCEEDED(dialog.query(IID_IFileOpenDialog, open)) &&
                SUCCEEDED(open->GetResults(items.put())) && SUCCEEDED(items->GetCount(&count))) {
              for (DWORD i = 0; i < count; ++i) {
                Com<IShellItem> item;
                if (FAILED(items->GetItemAt(i, item.put()))) continue;
                if (auto p = item_path(item.get())) paths.push_back(*p);
              }
            }
          }
        }
      }
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
  }).join();
  return paths;
}

}  // namespace

std::wstring filter_pattern(const platform::FileFilter& filter) {
  std::wstring pattern;
  for (const auto& ext : filter.extensions) {
    if (!pattern.empty()) pattern += L';';
    pattern += L"*." + wide_from_utf8(ext);
  }
  // Extensions {"png", "jpg"} give "*.png;*.jpg"; a filter with no extensions gives "*.*", which
  // matches any file.
  return pattern.empty() ? std::wstring(L"*.*") : pattern;
}

WindowsDialogs::WindowsDialogs(std::function<HWND()> owner) : owner_(std::move(owner)) {}

std::vector<fs::path> WindowsDialogs::open_files(const std::string& title,
                                                 const std::vector<platform::FileFilter>& filters) {
  // owner_ is called on the caller's thread before the dialog thread starts; with no owner
  // function set, the dialog has no owner window.
  return run_dialog(false, owner_ ? owner_() : nullptr, title, {}, filters);
}

std::optional<fs::path> WindowsDialogs::save_file(const std::string& title, const std::string& suggested_name,
                                                  const std::vector<platform::FileFilter>& filters) {
  auto paths = run_dialog(true, owner_ ? owner_() : nullptr, title, suggested_name, filters);
  // A cancelled save gives no path; otherwise the single path collected for a save is returned.
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

}  // namespace kavelo::win_backend
