#pragma once
// The credential store on Windows Credential Manager: one generic
// credential per entry, kept for this user on this machine. Its target name
// is "<service>/<user>", so an entry with its own user name (the development
// service's) never touches the real sign-in; the secret is stored as its
// UTF-8 bytes.
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace kavelo::windows_platform {

std::unique_ptr<platform::CredentialStore> make_windows_credential_store();

// The credential's target name for an entry.
std::wstring credential_target(const platform::CredentialEntry& entry);

}  // namespace kavelo::windows_platform
