#include "platform/windows/credential_store_windows.h"

#include <windows.h>
#include <wincred.h>

#include <vector>

#include "base/win_text.h"

namespace kavelo::windows_platform {
namespace {

Error store_error(const char* what, DWORD code) {
  return make_error(std::string(what) + ": " + windows_error_text(code));
}

class WindowsCredentialStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override {
    const std::wstring target = credential_target(entry);
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return store_error("The credential store could not be read", code);
    }
    std::optional<std::string> secret{std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                                                  credential->CredentialBlobSize)};
    ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    ::CredFree(credential);
    return secret;
  }

  Status write(const platform::CredentialEntry& entry, const std::string& secret) override {
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      return make_error("The sign-in is too long for Windows Credential Manager.");
    }
    std::wstring target = credential_target(entry);
    std::wstring user = wide_from_utf8(entry.user);
    std::vector<BYTE> blob(secret.begin(), secret.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = ::CredWriteW(&credential, 0);
    const DWORD code = ::GetLastError();
    ::SecureZeroMemory(blob.data(), blob.size());
    if (!ok) return store_error("The credential store could not be written", code);
    return {};
  }

  Status remove(const platform::CredentialEntry& entry) override {
    const std::wstring target = credential_target(entry);
    if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NOT_FOUND) return {};
      return store_error("The credential store could not be changed", code);
    }
    return {};
  }
};

}  // namespace

std::wstring credential_target(const platform::CredentialEntry& entry) {
  return wide_from_utf8(entry.service + "/" + entry.user);
}

std::unique_ptr<platform::CredentialStore> make_windows_credential_store() {
  return std::make_unique<WindowsCredentialStore>();
}

}  // namespace kavelo::windows_platform
