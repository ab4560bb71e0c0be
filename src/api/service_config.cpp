#include "api/service_config.h"

#include <cstdlib>

#include "base/log.h"

#ifndef KAVELO_SERVICE_BASE_URL
#define KAVELO_SERVICE_BASE_URL ""
#endif

namespace kavelo::api {
namespace {

std::string host_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with("[")) return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

bool numeric_host(std::string_view host) {
  if (host.starts_with("[")) return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

Result<std::string> loopback_service_url(std::string_view text) {
  std::string_view rest = text;
  std::string_view host;
  for (std::string_view prefix : {"https://127.0.0.1:", "https://localhost:"}) {
    if (rest.starts_with(prefix)) {
      host = prefix;
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (host.empty()) return make_error("only https://127.0.0.1:<port> or https://localhost:<port> is allowed");
  if (rest.ends_with("/")) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return make_error("the address must end with a port number");
  }
  long port = std::strtol(std::string(rest).c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return make_error("the port is out of range");
  return std::string(host) + std::to_string(port);
}

ServiceConfig service_config_from_environment() {
  ServiceConfig config;
  config.base_url = KAVELO_SERVICE_BASE_URL;
  while (config.base_url.ends_with("/")) config.base_url.pop_back();
#ifdef KAVELO_DEV_SERVICE
  const char* url = std::getenv(DEV_SERVICE_URL_ENV);
  if (url && *url) {
    auto checked = loopback_service_url(url);
    if (!checked.ok()) {
      log_line(std::string("ignoring ") + DEV_SERVICE_URL_ENV + ": " + checked.error_text());
      return config;
    }
    config.base_url = checked.value();
    config.development = true;
    if (const char* ca = std::getenv(DEV_SERVICE_CA_ENV); ca && *ca) config.extra_ca_file = ca;
    log_line("using the development service at " + config.base_url);
  }
#endif
  return config;
}

platform::CredentialEntry credential_entry(const ServiceConfig& config) {
  return {"Kavelo", config.development ? "account (development service)" : "account"};
}

std::string service_domain(std::string_view base_url) {
  std::string host = host_of(base_url);
  if (numeric_host(host)) return host;
  auto dot = host.find('.');
  if (dot == std::string::npos || dot + 1 >= host.size()) return host;
  return host.substr(dot + 1);
}

}  // namespace kavelo::api
