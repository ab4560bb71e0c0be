#pragma once
// The credential store on Windows Credential Manager: generic credentials
// kept for this user on this machine. An entry's credential is named
// "<service>/<user>", so an entry with its own user name (the development
// service's) never touches the real sign-in; the secret is stored as its
// UTF-8 bytes.
//
// Credential Manager refuses a secret over CRED_MAX_CREDENTIAL_BLOB_SIZE
// (5 * 512 = 2,560 bytes), and a sign-in with two long OAuth tokens is
// longer. Such a secret is kept in parts of at most 2,560 bytes: the first in
// the entry's own credential, the k-th (k = 2..N) in a continuation
// credential of one of two sets, at most MAX_CREDENTIAL_PARTS in all. The
// first part's comment gives N and the set: "parts: N" for set a,
// "<service>/<user>/<k>" (the layout of earlier versions), "parts: N, set b"
// for set b, "<service>/<user>/b/<k>". A credential without such a comment
// holds the whole secret.
//
// A write puts its continuations in the set the current first part does not
// name, then writes the first part, and only then deletes the other set: the
// first part's write is the one moment the new secret takes the old one's
// place, so a write that fails or is cut off midway leaves the old secret
// whole, never the old first part with new continuations.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.h"

namespace kavelo::win_backend {

// Windows' limit; mingw-w64's wincred.h gives CRED_MAX_CREDENTIAL_BLOB_SIZE
// as 512.
inline constexpr std::size_t CREDENTIAL_SECRET_LIMIT = 5 * 512;
inline constexpr std::size_t MAX_CREDENTIAL_PARTS = 8;

enum class PartSet { a, b };

// Credential Manager's calls on generic credentials, as the store makes
// them; each answers ERROR_SUCCESS or the system's error code
// (ERROR_NOT_FOUND for a missing credential). Tests put their own in front
// of the system's to fail a chosen call.
class CredentialCalls {
 public:
  virtual ~CredentialCalls() = default;
  // Appends the credential's secret to `secret`; `comment` is empty when it
  // has none.
  virtual DWORD read(const std::wstring& target, std::string& secret, std::wstring& comment) = 0;
  virtual DWORD write(const std::wstring& target, const std::wstring& user, std::string_view secret,
                      const std::wstring& comment) = 0;
  virtual DWORD remove(const std::wstring& target) = 0;
};

// The system's own calls (CredReadW, CredWriteW, CredDeleteW).
CredentialCalls& credential_manager();

// `calls` outlives the store.
std::unique_ptr<platform::CredentialStore> make_windows_credential_store(
    CredentialCalls& calls = credential_manager());

// The credential's target name for an entry: its first part (k = 1) or a
// continuation of the set.
std::wstring credential_target(const platform::CredentialEntry& entry, std::size_t part = 1,
                               PartSet set = PartSet::a);

}  // namespace kavelo::win_backend
