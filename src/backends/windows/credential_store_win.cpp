#include "backends/windows/credential_store_win.h"

#include <windows.h>
#include <wincred.h>

#include <string_view>
#include <vector>

#include "base/win_text.h"

namespace kavelo::win_backend {
namespace {

constexpr std::size_t PART_BYTES = CREDENTIAL_SECRET_LIMIT;
constexpr std::wstring_view PARTS_COMMENT = L"parts: ";

Error store_error(const char* what, DWORD code) {
  return make_error(std::string(what) + ": " + windows_error_text(code));
}

// The number of parts the first credential's comment gives: 1 without a
// "parts: " comment, 0 when its number is not one the store writes.
std::size_t parts_in(const CREDENTIALW& first) {
  if (first.Comment == nullptr) return 1;
  std::wstring_view comment(first.Comment);
  if (!comment.starts_with(PARTS_COMMENT)) return 1;
  comment.remove_prefix(PARTS_COMMENT.size());
  std::size_t n = 0;
  for (wchar_t c : comment) {
    if (c < L'0' || c > L'9' || n > MAX_CREDENTIAL_PARTS) return 0;
    n = n * 10 + static_cast<std::size_t>(c - L'0');
  }
  return n >= 1 && n <= MAX_CREDENTIAL_PARTS ? n : 0;
}

// Reads one credential's secret into `out`; ERROR_SUCCESS or the error.
DWORD read_part(const std::wstring& target, std::string& out, std::size_t* parts) {
  PCREDENTIALW credential = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return ::GetLastError();
  out.append(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
  if (parts != nullptr) *parts = parts_in(*credential);
  ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  ::CredFree(credential);
  return ERROR_SUCCESS;
}

DWORD write_part(const std::wstring& target, const std::string& user, std::string_view bytes,
                 const std::wstring& comment) {
  std::wstring name = target;
  std::wstring wide_user = wide_from_utf8(user);
  std::wstring wide_comment = comment;
  std::vector<BYTE> blob(bytes.begin(), bytes.end());
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.UserName = wide_user.data();
  credential.Comment = wide_comment.empty() ? nullptr : wide_comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const BOOL ok = ::CredWriteW(&credential, 0);
  const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
  ::SecureZeroMemory(blob.data(), blob.size());
  return code;
}

DWORD delete_part(const std::wstring& target) {
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return ERROR_SUCCESS;
  return ::GetLastError();
}

// Deletes the continuations from part `first` on, up to the first that is
// not there; the first other error, or ERROR_SUCCESS.
DWORD delete_continuations(const platform::CredentialEntry& entry, std::size_t first) {
  DWORD result = ERROR_SUCCESS;
  for (std::size_t k = first; k <= MAX_CREDENTIAL_PARTS; ++k) {
    const DWORD code = delete_part(credential_target(entry, k));
    if (code == ERROR_NOT_FOUND) break;
    if (code != ERROR_SUCCESS && result == ERROR_SUCCESS) result = code;
  }
  return result;
}

class WindowsCredentialStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override {
    std::string secret;
    std::size_t parts = 1;
    const DWORD code = read_part(credential_target(entry), secret, &parts);
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
    if (code != ERROR_SUCCESS) return store_error("The credential store could not be read", code);
    if (parts == 0) return make_error("The stored sign-in is damaged.");
    for (std::size_t k = 2; k <= parts; ++k) {
      if (const DWORD c = read_part(credential_target(entry, k), secret, nullptr); c != ERROR_SUCCESS) {
        ::SecureZeroMemory(secret.data(), secret.size());
        return store_error("The credential store could not be read", c);
      }
    }
    return std::optional<std::string>{std::move(secret)};
  }

  Status write(const platform::CredentialEntry& entry, const std::string& secret) override {
    const std::size_t parts = secret.empty() ? 1 : (secret.size() + PART_BYTES - 1) / PART_BYTES;
    if (parts > MAX_CREDENTIAL_PARTS) return make_error("The sign-in is too long for Windows Credential Manager.");
    const std::string_view bytes(secret);
    // The continuations first, the first part last: its comment makes the
    // new parts the ones read.
    for (std::size_t k = parts; k >= 2; --k) {
      const DWORD code =
          write_part(credential_target(entry, k), entry.user, bytes.substr((k - 1) * PART_BYTES, PART_BYTES), {});
      if (code != ERROR_SUCCESS) return store_error("The credential store could not be written", code);
    }
    // Written for one part too: a credential written over keeps its old
    // comment under Wine when the new one has none.
    const std::wstring comment = std::wstring(PARTS_COMMENT) + std::to_wstring(parts);
    const DWORD code = write_part(credential_target(entry), entry.user, bytes.substr(0, PART_BYTES), comment);
    if (code != ERROR_SUCCESS) return store_error("The credential store could not be written", code);
    // Parts beyond the count are never read; a failure to delete them is harmless.
    (void)delete_continuations(entry, parts + 1);
    return {};
  }

  Status remove(const platform::CredentialEntry& entry) override {
    DWORD code = delete_part(credential_target(entry));
    if (code == ERROR_NOT_FOUND) code = ERROR_SUCCESS;
    const DWORD continuations = delete_continuations(entry, 2);
    if (code == ERROR_SUCCESS) code = continuations;
    if (code != ERROR_SUCCESS) return store_error("The credential store could not be changed", code);
    return {};
  }
};

}  // namespace

std::wstring credential_target(const platform::CredentialEntry& entry, std::size_t part) {
  std::string name = entry.service + "/" + entry.user;
  if (part > 1) name += "/" + std::to_string(part);
  return wide_from_utf8(name);
}

std::unique_ptr<platform::CredentialStore> make_windows_credential_store() {
  return std::make_unique<WindowsCredentialStore>();
}

}  // namespace kavelo::win_backend
