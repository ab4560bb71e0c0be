// The Windows service client's trust, for planted_trust_test.py: one request
// through the real HttpClient, or the folders the linked libraries would read
// trust from on their own. Prints one JSON line.
//
//   tls_trust_probe URL [CA_FILE]   {"status": N} or {"error": TEXT}; CA_FILE is
//                                   trusted for URL's origin, as the
//                                   development service's authority is
//   tls_trust_probe --folders       {"openssldir", "enginesdir", "modulesdir",
//                                    "curl_ca_file", "curl_ca_folder"}
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "api/http_client.h"

namespace {

// "OPENSSLDIR: \"C:/...\"" as OpenSSL_version gives it: the folder alone.
std::string quoted_folder(const char* text) {
  std::string s(text);
  const auto first = s.find('"');
  const auto last = s.rfind('"');
  return first == std::string::npos || last <= first ? s : s.substr(first + 1, last - first - 1);
}

nlohmann::json text_or_null(const char* text) { return text ? nlohmann::json(text) : nlohmann::json(); }

nlohmann::json folders() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* h = curl_easy_init();
  char* ca_file = nullptr;
  char* ca_folder = nullptr;
  curl_easy_getinfo(h, CURLINFO_CAINFO, &ca_file);
  curl_easy_getinfo(h, CURLINFO_CAPATH, &ca_folder);
  nlohmann::json out = {{"openssldir", quoted_folder(OpenSSL_version(OPENSSL_DIR))},
                        {"enginesdir", quoted_folder(OpenSSL_version(OPENSSL_ENGINES_DIR))},
                        {"modulesdir", quoted_folder(OpenSSL_version(OPENSSL_MODULES_DIR))},
                        {"curl_ca_file", text_or_null(ca_file)},
                        {"curl_ca_folder", text_or_null(ca_folder)}};
  curl_easy_cleanup(h);
  return out;
}

nlohmann::json request(const char* url, const char* ca_file) {
  kavelo::api::HttpClientOptions options;
  if (ca_file) {
    options.extra_ca_file = ca_file;
    options.extra_ca_origin = url;
  }
  auto client = kavelo::api::HttpClient::create(options);
  if (!client.ok()) return {{"error", client.error_text()}};
  kavelo::api::HttpRequest req;
  req.url = url;
  auto result = (*client)->send(req);
  if (!result.ok()) return {{"error", result.error().description}};
  return {{"status", result.value().status}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const nlohmann::json out = std::strcmp(argv[1], "--folders") == 0 ? folders()
                                                                     : request(argv[1], argc == 3 ? argv[2] : nullptr);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
