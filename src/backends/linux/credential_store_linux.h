#pragma once
// The credential store on the freedesktop Secret Service (libsecret): one
// item in the default collection per entry, found by its service and user
// attributes. When no Secret Service answers, every call fails quickly; the
// caller then keeps the sign-in in memory only.
#include <memory>

#include "platform/credential_store.h"

namespace kavelo::linux_backend {

std::unique_ptr<platform::CredentialStore> make_secret_credential_store();

}  // namespace kavelo::linux_backend
