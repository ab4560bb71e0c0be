#pragma once
// Which certificate authorities a request trusts besides any the caller adds.
#include <curl/curl.h>

namespace kavelo::api {

// Windows users' machines trust what their certificate store trusts (company
// roots, inspecting proxies); OpenSSL has no bundle of its own there. Nothing
// else: a CA file or folder named by a path compiled into libcurl lies in a
// folder any local user might create there. Elsewhere libcurl's own bundle.
void trust_system_authorities(CURL* handle);

}  // namespace kavelo::api
