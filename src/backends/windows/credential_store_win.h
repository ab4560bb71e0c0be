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
// the entry's own credential, whose comment reads "parts: N" (a credential
// without it holds the whole secret), the k-th in the continuation
// credential "<service>/<user>/<k>" (k = 2..N). The parts are read, written
// and deleted together; at most MAX_CREDENTIAL_PARTS.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace kavelo::win_backend {

// Windows' limit; mingw-w64's wincred.h gives CRED_MAX_CREDENTIAL_BLOB_SIZE
// as 512.
inline constexpr std::size_t CREDENTIAL_SECRET_LIMIT = 5 * 512;
inline constexpr std::size_t MAX_CREDENTIAL_PARTS = 8;

std::unique_ptr<platform::CredentialStore> make_windows_credential_store();

// The credential's target name for an entry: its first part (k = 1) or a
// continuation.
std::wstring credential_target(const platform::CredentialEntry& entry, std::size_t part = 1);

}  // namespace kavelo::win_backend
