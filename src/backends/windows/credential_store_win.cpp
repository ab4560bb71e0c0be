/*
 * Keeps a sign-in secret in Windows Credential Manager as generic credentials, splitting a secret
 * longer than one credential can hold into numbered parts. The first part's comment records how
 * many parts there are and which of two sets, a or b, holds parts 2 and up. A write puts its
 * continuations in the set the stored first part does not name and writes the first part last, so
 * a read sees either the old secret or the new one, whole. All system calls go through
 * CredentialCalls, so tests can hand the store other calls.
 */
#include "backends/windows/credential_store_win.h"

#include <wincred.h>

#include <vector>

#include "base/win_text.h"

namespace kavelo::win_backend {
namespace {

// The most secret bytes one credential holds, and so the size of every part but the last.
constexpr std::size_t PART_BYTES = CREDENTIAL_SECRET_LIMIT;
constexpr std::wstring_view PARTS_COMMENT = L"parts: ";
constexpr std::wstring_view SET_B_COMMENT = L", set b";

Error store_error(const char* what, DWORD code) {
  return make_error(std::string(what) + ": " + windows_error_text(code));
}

// What a first part's comment says of the secret's layout. `parts` is 1
// without a "parts: " comment, 0 when the comment is not one the store
// writes.
struct Layout {
  std::size_t parts = 1;
  PartSet set = PartSet::a;
};

// Example: "parts: 3, set b" gives {3, b}; an empty or foreign comment gives the default {1, a};
// "parts: x" or "parts: " gives parts 0.
Layout layout_in(std::wstring_view comment) {
  if (!comment.starts_with(PARTS_COMMENT)) return {};
  comment.remove_prefix(PARTS_COMMENT.size());
  Layout layout;
  if (comment.ends_with(SET_B_COMMENT)) {
    layout.set = PartSet::b;
    comment.remove_suffix(SET_B_COMMENT.size());
  }
  std::size_t n = 0;
  for (wchar_t c : comment) {
    // Checking n before adding each digit keeps it below ten times the maximum plus ten, so a long
    // run of digits cannot overflow.
    if (c < L'0' || c > L'9' || n > MAX_CREDENTIAL_PARTS) return {0, layout.set};
    n = n * 10 + static_cast<std::size_t>(c - L'0');
  }
  // Zero or too many parts yields 0, which read reports as a damaged sign-in.
  layout.parts = n >= 1 && n <= MAX_CREDENTIAL_PARTS ? n : 0;
  return layout;
}

// Written for one part too: a credential written over keeps its old comment
// under Wine when the new one has none.
std::wstring comment_for(const Layout& layout) {
  std::wstring comment = std::wstring(PARTS_COMMENT) + std::to_wstring(layout.parts);
  // With one part there are no continuations, so the set is left out and reads back as a; the next
  // write then uses set b.
  if (layout.parts > 1 && layout.set == PartSet::b) comment += SET_B_COMMENT;
  return comment;
}

PartSet other(PartSet set) { return set == PartSet::a ? PartSet::b : PartSet::a; }

class SystemCredentialCalls : public CredentialCalls {
 public:
  DWORD read(const std::wstring& target, std::string& secret, std::wstring& comment) override {
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return ::GetLastError();
    // Appends rather than assigns, so the store's read can gather the parts into one string in
    // order.
    secret.append(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    comment = credential->Comment != nullptr ? credential->Comment : L"";
    ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    ::CredFree(credential);
    return ERROR_SUCCESS;
  }

  DWORD write(const std::wstring& target, const std::wstring& user, std::string_view secret,
              const std::wstring& comment) override {
    // The credential's text and blob fields take non-const pointers, so these are writable copies.
    std::wstring name = target;
    std::wstring wide_user = user;
    std::wstring wide_comment = comment;
    std::vector<BYTE> blob(secret.begin(), secret.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = wide_user.data();
    // An empty comment is passed as none; comment_for always gives one, so continuations alone go
    // without.
    credential.Comment = wide_comment.empty() ? nullptr : wide_comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = ::CredWriteW(&credential, 0);
    const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
    ::SecureZeroMemory(blob.data(), blob.size());
    return code;
  }

  DWORD remove(const std::wstring& target) override {
    if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return ERROR_SUCCESS;
    return ::GetLastError();
  }
};

class WindowsCredentialStore : public platform::CredentialStore {
 public:
  explicit WindowsCredentialStore(CredentialCalls& calls) : calls_(calls) {}

  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override {
    std::string secret;
    std::wstring comment;
    const DWORD code = calls_.read(credential_target(entry), secret, comment);
    // A missing first part means nothing is stored, which is not an error.
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
    if (code != ERROR_SUCCESS) return store_error("The credential store could not be read", code);
    const Layout layout = layout_in(comment);
    if (layout.parts == 0) {
      ::SecureZeroMemory(secret.data(), secret.size());
      return make_error("The stored sign-in is damaged.");
    }
    // Continuations 2 to parts come from the set the first part names, each appended to the
    // secret.
    for (std::size_t k = 2; k <= layout.parts; ++k) {
      std::wstring ignored;
      if (const DWORD c = calls_.read(credential_target(entry, k, layout.set), secret, ignored);
          c != ERROR_SUCCESS) {
        ::SecureZeroMemory(secret.data(), secret.size());
        return store_error("The credential store could not be read", c);
      }
    }
    return std::optional<std::string>{std::move(secret)};
  }

  Status write(const platform::CredentialEntry& entry, const std::string& secret) override {
    Layout layout;
    // Rounds up: a secret of two parts' bytes plus one needs 3 parts; an empty secret still takes
    // one part with an empty blob.
    layout.parts = secret.empty() ? 1 : (secret.size() + PART_BYTES - 1) / PART_BYTES;
    if (layout.parts > MAX_CREDENTIAL_PARTS) {
      return make_error("The sign-in is too long for Windows Credential Manager.");
    }
    // The new continuations go in the set the stored first part does not
    // name, so they never overwrite a part of the sign-in still in force.
    std::string current;
    std::wstring current_comment;
    // Only the stored comment matters here; the stored secret is wiped at once.
    const DWORD found = calls_.read(credential_target(entry), current, current_comment);
    ::SecureZeroMemory(current.data(), current.size());
    if (found != ERROR_SUCCESS && found != ERROR_NOT_FOUND) {
      return store_error("The credential store could not be written", found);
    }
    // Example: a stored "parts: 3" names set a, so the new continuations go to set b.
    layout.set = found == ERROR_SUCCESS ? other(layout_in(current_comment).set) : PartSet::a;

    const std::wstring user = wide_from_utf8(entry.user);
    const std::string_view bytes(secret);
    for (std::size_t k = 2; k <= layout.parts; ++k) {
      // The last substr may be shorter than PART_BYTES.
      const DWORD code = calls_.write(credential_target(entry, k, layout.set), user,
                                      bytes.substr((k - 1) * PART_BYTES, PART_BYTES), {});
      if (code != ERROR_SUCCESS) return store_error("The credential store could not be written", code);
    }
    // The new sign-in takes effect here, whole.
    const DWORD code = calls_.write(credential_target(entry), user, bytes.substr(0, PART_BYTES), comment_for(layout));
    if (code != ERROR_SUCCESS) return store_error("The credential store could not be written", code);

    // The old sign-in's continuations, and any a failed or cut-off write
    // left, are never read again; a failure to delete them is harmless, and
    // the next write deletes them.
    for (std::size_t k = 2; k <= MAX_CREDENTIAL_PARTS; ++k) {
      (void)calls_.remove(credential_target(entry, k, other(layout.set)));
      if (k > layout.parts) (void)calls_.remove(credential_target(entry, k, layout.set));
    }
    return {};
  }

  Status remove(const platform::CredentialEntry& entry) override {
    DWORD result = ERROR_SUCCESS;
    auto remove_part = [&](const std::wstring& target) {
      const DWORD code = calls_.remove(target);
      // Not-found counts as done; only the first other failure is kept, and every target is still
      // tried.
      if (code != ERROR_SUCCESS && code != ERROR_NOT_FOUND && result == ERROR_SUCCESS) result = code;
    };
    // The first part first: without it no continuation is read. Every
    // continuation of both sets after it, as a cut-off write may have left
    // some out of order.
    remove_part(credential_target(entry));
    for (std::size_t k = 2; k <= MAX_CREDENTIAL_PARTS; ++k) {
      remove_part(credential_target(entry, k, PartSet::a));
      remove_part(credential_target(entry, k, PartSet::b));
    }
    if (result != ERROR_SUCCESS) return store_error("The credential store could not be changed", result);
    return {};
  }

 private:
  CredentialCalls& calls_;
};

}  // namespace

// One shared instance for the whole program.
CredentialCalls& credential_manager() {
  static SystemCredentialCalls calls;
  return calls;
}

// Example: part 1 is "service/user", part 3 of set a "service/user/3", of set b
// "service/user/b/3".
std::wstring credential_target(const platform::CredentialEntry& entry, std::size_t part, PartSet set) {
  std::string name = entry.service + "/" + entry.user;
  if (part > 1) name += (set == PartSet::b ? "/b/" : "/") + std::to_string(part);
  return wide_from_utf8(name);
}

// The store keeps a reference, so `calls` must outlive it.
std::unique_ptr<platform::CredentialStore> make_windows_credential_store(CredentialCalls& calls) {
  return std::make_unique<WindowsCredentialStore>(calls);
}

}  // namespace kavelo::win_backend
