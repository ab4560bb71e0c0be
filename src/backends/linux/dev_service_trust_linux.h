#pragma once
// Lets the web view show images and videos from a development service on
// loopback that uses its own certificate authority, without turning any
// certificate check off: the certificate the service presents is checked
// against that authority once, and then exactly that certificate is trusted,
// for the service's host alone.
#include <filesystem>
#include <string>

#include "base/result.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace kavelo::linux_backend {

// `service_url` is "https://<host>:<port>"; `ca_file` a PEM file of the
// authorities that may sign the service's certificate. Connects to the
// service (bounded wait) and, when its certificate checks out for its host,
// allows that certificate for the host in `context`.
Status trust_dev_service(WebKitWebContext* context, const std::string& service_url,
                         const std::filesystem::path& ca_file);

}  // namespace kavelo::linux_backend
