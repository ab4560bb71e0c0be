#pragma once
// Where the rendering service lives and under which credential entry its
// sign-in is kept.
//
// The address is a build setting. A development override, honoured only for
// an https address on loopback, points the program at a local service and
// may add that service's own certificate authority to the trusted ones; the
// sign-in then lives in a separate credential entry so test tokens never
// replace a real sign-in.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"

namespace kavelo::api {

// Environment variables of the development override.
inline constexpr const char* DEV_SERVICE_URL_ENV = "KAVELO_DEV_SERVICE_URL";
inline constexpr const char* DEV_SERVICE_CA_ENV = "KAVELO_DEV_SERVICE_CA";

struct ServiceConfig {
  std::string base_url;       // https origin without a trailing slash; empty when the build sets none
  std::string extra_ca_file;  // only with a development override
  bool development = false;
};

// The build's address, or the development override when it is present, valid
// and allowed by the build.
ServiceConfig service_config_from_environment();

// The override address when it is "https://127.0.0.1:<port>" or
// "https://localhost:<port>" (an optional single trailing slash dropped);
// an error text naming why it was refused otherwise.
Result<std::string> loopback_service_url(std::string_view text);

// The entry holding the sign-in: service "Kavelo", user "account"; a
// development service uses its own user name.
platform::CredentialEntry credential_entry(const ServiceConfig& config);

// The service's domain for messages: the host of the base address without its
// first label ("kavelo.example.com" gives "example.com"); a host of a single
// label or a numeric address is kept whole.
std::string service_domain(std::string_view base_url);

}  // namespace kavelo::api
