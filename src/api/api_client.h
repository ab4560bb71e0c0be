#pragma once
// The service client: one HTTPS client, the sign-in in memory, and the tool
// call that every request for data or work goes through.
//
// Locks: the refresh lock, then the store lock, then the creds lock; the creds
// lock is held only to copy or replace the creds, never across a request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "api/creds.h"
#include "api/http_client.h"
#include "api/json_util.h"
#include "api/service_config.h"
#include "base/result.h"

namespace kavelo::platform {
class AppHandle;
class CredentialStore;
}  // namespace kavelo::platform

namespace kavelo::api {

inline constexpr std::int64_t REFRESH_MARGIN_SECONDS = 90;
inline constexpr int TOOL_CALL_ATTEMPTS = 2;
// The fixed beginning of every account API key the service issues.
inline constexpr std::string_view API_KEY_PREFIX = "kvl_";

// The failure of a service call: no usable sign-in, or a sentence for the user.
struct ApiError {
  bool signed_out = false;
  std::string message;
  static ApiError SignedOut() { return {true, {}}; }
  static ApiError Message(std::string text) { return {false, std::move(text)}; }
};

template <class T>
using ApiResult = Result<T, ApiError>;

// Whole seconds since 1970-01-01 UTC from the system clock; 0 before 1970.
std::uint64_t unix_now();

using Clock = std::function<std::uint64_t()>;

struct ClientAccess;  // the service calls' way into the client

struct ApiClientOptions {
  ServiceConfig service;
  HttpClientOptions http;
  Clock clock;                                   // unix_now when empty
  platform::CredentialStore* store = nullptr;    // none: the sign-in lives in memory only
};

}  // namespace kavelo::api

namespace kavelo {

// Held by the application state as a shared handle; safe for concurrent use.
class ApiClient {
 public:
  using ApiClientOptions = api::ApiClientOptions;
  using ServiceConfig = api::ServiceConfig;
  using HttpClient = api::HttpClient;
  using Creds = api::Creds;
  using Clock = api::Clock;

  // Fails only when the HTTP client cannot be built.
  static Result<std::shared_ptr<ApiClient>> create(ApiClientOptions options);

  const ServiceConfig& service() const { return options_.service; }
  // SERVICE_BASE_URL + path.
  std::string url(std::string_view path) const { return options_.service.base_url + std::string(path); }
  // The OAuth client id: the address of the client-metadata document.
  std::string oauth_client_id() const { return url("/oauth/desktop-client.json"); }
  HttpClient& http() { return *http_; }
  std::uint64_t now() const { return clock_(); }

  // Reads the stored sign-in once at start-up; a missing, unreadable or
  // invalid entry leaves the client signed out and the entry untouched.
  void load_stored_credentials();

  // A copy of the creds in memory.
  std::optional<Creds> creds() const;

 private:
  friend struct api::ClientAccess;

  explicit ApiClient(ApiClientOptions options, std::unique_ptr<HttpClient> http);

  // Writes the store, then memory. With an expected generation, does nothing
  // (and answers false) when the sign-in changed since that generation.
  bool store(std::optional<Creds> creds, std::optional<std::uint64_t> expected_generation);
  std::pair<std::optional<Creds>, std::uint64_t> snapshot() const;

  ApiClientOptions options_;
  Clock clock_;
  std::unique_ptr<HttpClient> http_;
  platform::CredentialEntry entry_;
  platform::CredentialStore* store_ = nullptr;

  mutable std::mutex creds_mutex_;
  std::optional<Creds> creds_;
  std::uint64_t generation_ = 0;  // bumped whenever the sign-in is replaced

  std::atomic<std::uint64_t> next_id_{1};
  std::mutex refresh_mutex_;  // one token refresh at a time
  std::mutex store_mutex_;    // one credential-store write (and its memory update) at a time
};

}  // namespace kavelo

namespace kavelo::api {

using kavelo::ApiClient;

// Builds the service client of this run: the build's service address (or the
// development override), the HTTPS client, then the stored sign-in. Fails with
// the text "http client" when the HTTPS client cannot be built.
Result<std::shared_ptr<ApiClient>> start_api_client(platform::CredentialStore* store);

// One JSON-RPC "tools/call" on the service, signed with the sign-in; refreshes
// an access token close to expiry and retries once after a rejected token.
ApiResult<Json> call_tool(ApiClient& client, std::string_view tool, Json arguments);

// The same call signed with `creds` alone, whatever sign-in the client holds:
// no refresh, no retry, nothing stored; a rejected credential is SignedOut.
// Other calls running meanwhile keep seeing the client's own sign-in.
ApiResult<Json> call_tool_as(ApiClient& client, const Creds& creds, std::string_view tool, Json arguments);

// Reads a tool reply body: JSON, or an event stream of "data:" lines.
ApiResult<Json> read_tool_reply(long status, std::string_view body);

// "signed_out" or the sentence.
std::string api_error_text(const ApiError& error);

// The sentence for a request or body read that failed.
std::string friendly_network_error(const ApiClient& client, const HttpError& error);
std::string friendly_network_error(std::string_view service_domain, const HttpError& error);

// The error for a token reply that is not a TokenResponse.
HttpError undecodable_body_error();

// Makes the sign-in the given value: the credential store first, then memory.
// A store failure is logged and otherwise ignored.
void store_credentials(ApiClient& client, std::optional<Creds> creds);

// Emits "auth-changed" with true or false to every page.
void emit_auth_changed(platform::AppHandle* app, bool signed_in);

}  // namespace kavelo::api
