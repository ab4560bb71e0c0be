/*
 * Runs the calls to the Kavelo service's tools and keeps the client's sign-in. The client holds
 * the credentials in memory under creds_mutex_, copies them to an optional credential store, and
 * bumps a generation counter on every change. start_api_client builds the client and loads the
 * stored sign-in; call_tool and call_tool_as go through call_tool_signed, which may first run
 * refresh_sign_in, then posts a JSON-RPC "tools/call" request and turns the answer into Json or an
 * ApiError through read_tool_reply. ClientAccess is how these free functions reach the client's
 * private state. A refresh stores its result against the generation it read, so a sign-out or new
 * sign-in made meanwhile wins.
 */
#include "api/api_client.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "platform/app_handle.h"
#include "platform/credential_store.h"

namespace kavelo::api {

namespace {

// Shown when the service answers 429.
const char* const kBusy = "Kavelo is busy for your account; wait a few seconds and try again.";
// Used when a reply's error member carries no string message.
const char* const kKavelError = "Kavelo error";
const char* const kSomethingWrong = "Something went wrong in Kavelo.";
const char* const kTooLong = "Kavelo took too long to answer. Check your connection and try again.";

// For example status 502 gives "Unexpected answer from Kavelo (502)".
std::string unexpected_answer(long status) { return "Unexpected answer from Kavelo (" + std::to_string(status) + ")"; }

// False for anything that is not an object, so any Json value can be probed safely.
bool has_member(const Json& value, const char* name) { return value.is_object() && value.contains(name); }

}  // namespace

// A clock set before 1970 gives 0 rather than wrapping the unsigned value.
std::uint64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The service calls' access to the client's private state.
struct ClientAccess {
  // Credentials and generation come from one locked read, so they always match each other.
  static std::pair<std::optional<Creds>, std::uint64_t> snapshot(const ApiClient& c) { return c.snapshot(); }
  static bool store(ApiClient& c, std::optional<Creds> creds, std::optional<std::uint64_t> generation) {
    return c.store(std::move(creds), generation);
  }
  // Relaxed ordering is enough: the ids only need to be unique, not ordered against other memory.
  static std::uint64_t take_id(ApiClient& c) { return c.next_id_.fetch_add(1, std::memory_order_relaxed); }
  static std::mutex& refresh_lock(ApiClient& c) { return c.refresh_mutex_; }

  // Sets expires_at to 0 in memory when the rejected access token is still
  // the one held; the store keeps its copy.
  static void expire_access_token(ApiClient& c, const std::string& rejected) {
    std::lock_guard lock(c.creds_mutex_);
    if (!c.creds_) return;
    // Only OAuth credentials are touched. The comparison leaves alone a token another thread has
    // already replaced, and the zero makes the retry in call_tool_signed take the refresh path.
    if (auto* o = std::get_if<OauthCreds>(&*c.creds_); o && o->access == rejected) o->expires_at = 0;
  }
};

}  // namespace kavelo::api

namespace kavelo {

using namespace api;

Result<std::shared_ptr<ApiClient>> ApiClient::create(ApiClientOptions options) {
  // An extra authority (the development service's) vouches for the service's
  // own address alone, never for the hosts that downloads come from.
  options.http.extra_ca_origin = options.service.base_url;
  // A failure to build the HTTP client is returned as it is.
  auto http = HttpClient::create(options.http);
  if (!http.ok()) return http.error();
  return std::shared_ptr<ApiClient>(new ApiClient(std::move(options), std::move(http).value()));
}

ApiClient::ApiClient(ApiClientOptions options, std::unique_ptr<HttpClient> http)
    : options_(std::move(options)), http_(std::move(http)) {
  // The wall clock in seconds unless the options supply another clock, which lets the token expiry
  // be driven in tests.
  clock_ = options_.clock ? options_.clock : Clock(&unix_now);
  entry_ = credential_entry(options_.service);
  store_ = options_.store;
}

// Without a store the in-memory sign-in is left as it was.
void ApiClient::load_stored_credentials() {
  if (!store_) return;
  auto secret = store_->read(entry_);
  std::optional<Creds> creds;
  // A failed read or an empty entry leaves creds empty, so memory then holds no sign-in.
  if (secret.ok() && secret.value()) creds = creds_from_stored(*secret.value());
  std::lock_guard lock(creds_mutex_);
  creds_ = std::move(creds);
  // The bump makes any refresh that read the older generation skip its store.
  ++generation_;
}

std::optional<Creds> ApiClient::creds() const {
  std::lock_guard lock(creds_mutex_);
  return creds_;
}

std::pair<std::optional<Creds>, std::uint64_t> ApiClient::snapshot() const {
  std::lock_guard lock(creds_mutex_);
  return {creds_, generation_};
}

// Returns false only when an expected generation is given and no longer current; then neither the
// store nor memory changes.
bool ApiClient::store(std::optional<Creds> creds, std::optional<std::uint64_t> expected_generation) {
  // Store writes are serialised so that the generation checked here is still
  // the current one when memory changes below.
  std::lock_guard writer(store_mutex_);
  if (expected_generation) {
    std::lock_guard lock(creds_mutex_);
    // The check takes creds_mutex_ only briefly; store_mutex_, held for the whole call, keeps
    // other store calls out until memory changes below.
    if (generation_ != *expected_generation) return false;
  }
  if (store_) {
    // A failure leaves the store stale while memory holds the sign-in for the
    // rest of the run: logged, never shown.
    const Status stored = creds ? store_->write(entry_, creds_to_stored(*creds)) : store_->remove(entry_);
    if (!stored) log_line("the sign-in could not be stored: " + stored.error_text());
  }
  // Memory is updated even when the store write failed.
  std::lock_guard lock(creds_mutex_);
  creds_ = std::move(creds);
  ++generation_;
  return true;
}

}  // namespace kavelo

namespace kavelo::api {

namespace {

// The refresh, under the refresh lock. Nothing means: go on and read the
// creds for the request.
std::optional<ApiError> refresh_sign_in(ApiClient& client) {
  // The lock is held across the HTTP request, so a caller that waits here then sees the new token
  // and returns through the margin check below.
  std::lock_guard refresh(ClientAccess::refresh_lock(client));
  auto [creds, generation] = ClientAccess::snapshot(client);
  // A sign-out made while waiting for the lock ends the call as signed out.
  if (!creds) return ApiError::SignedOut();
  const auto* oauth = std::get_if<OauthCreds>(&*creds);
  // API-key credentials never expire here and are never refreshed.
  if (!oauth) return std::nullopt;
  // The expiry is checked again under the lock, since another thread may already have refreshed
  // it.
  if (seconds_remaining(oauth->expires_at, client.now()) > REFRESH_MARGIN_SECONDS) return std::nullopt;

  HttpRequest request;
  request.method = "POST";
  request.url = client.url("/api/oauth/token");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", ""}};
  request.body = form_encode({{"grant_type", "refresh_token"},
                              {"refresh_token", oauth->refresh},
                              {"client_id", client.oauth_client_id()}});
  // Error bodies are not read; the status alone decides below.
  request.error_body_limit = skip_error_body;
  HttpResult result = client.http().send(request);
  if (!result.ok()) return ApiError::Message(friendly_network_error(client, result.error()));
  const long status = result.value().status;
  // When the generation moved, the store is skipped and the caller goes on with whatever sign-in
  // is now held.
  if (status == 400 || status == 401) {
    // The refresh token is dead. A sign-in made meanwhile stays.
    if (ClientAccess::store(client, std::nullopt, generation)) return ApiError::SignedOut();
    return std::nullopt;
  }
  if (status >= 200 && status <= 299) {
    auto token = parse_token_response(to_valid_utf8(result.value().body));
    // An unreadable token reply is reported with the same wording as a network failure.
    if (!token) return ApiError::Message(friendly_network_error(client, undecodable_body_error()));
    // Skipped when a sign-out or a new sign-in came first: the old grant's
    // tokens never overwrite it.
    ClientAccess::store(client,
                        Creds{OauthCreds{token->access_token, token->refresh_token,
                                         saturating_add(client.now(), token->expires_in)}},
                        generation);
    return std::nullopt;
  }
  // Any other status, such as 500, is reported with its text and leaves the sign-in in place.
  return ApiError::Message("Couldn't refresh the sign-in (" + status_text(status) + ")");
}

// Reads without the refresh lock; refresh_sign_in makes the decision again under it.
bool needs_refresh(ApiClient& client) {
  auto [creds, generation] = ClientAccess::snapshot(client);
  if (!creds) return false;
  const auto* oauth = std::get_if<OauthCreds>(&*creds);
  return oauth && seconds_remaining(oauth->expires_at, client.now()) < REFRESH_MARGIN_SECONDS;
}

// Checked in order: a JSON-RPC error member, a result marked isError, structuredContent, and last
// the content text parsed as JSON.
ApiResult<Json> read_reply_object(const Json& reply) {
  if (has_member(reply, "error")) {
    const Json& error = reply.at("error");
    if (error.is_object()) {
      auto message = error.find("message");
      if (message != error.end() && message->is_string()) return ApiError::Message(message->get<std::string>());
    }
    return ApiError::Message(kKavelError);
  }
  // A reply without a result member becomes null, which every has_member check below treats as
  // absent.
  Json r = has_member(reply, "result") ? reply.at("result") : Json(nullptr);
  if (has_member(r, "isError") && r.at("isError").is_boolean() && r.at("isError").get<bool>()) {
    auto text = content_text(r);
    if (text && text->is_string()) return ApiError::Message(text->get<std::string>());
    return ApiError::Message(kSomethingWrong);
  }
  if (has_member(r, "structuredContent")) return Json(r.at("structuredContent"));
  auto text = content_text(r);
  // Missing text becomes the literal "null", which parses to a null Json.
  std::string t = (text && text->is_string()) ? text->get<std::string>() : std::string("null");
  // Parsing starts where find_json_start points; text that does not parse gives null rather than
  // an error.
  auto parsed = parse_json(std::string_view(t).substr(find_json_start(t)));
  return parsed ? std::move(*parsed) : Json(nullptr);
}

}  // namespace

// A body that is one JSON value is read directly; otherwise it is taken as a server-sent event
// stream, and the first "data:" line holding a result or error is used, e.g. "data:
// {\"result\":{}}".
ApiResult<Json> read_tool_reply(long status, std::string_view body) {
  if (auto whole = parse_json(body)) return read_reply_object(*whole);
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? body.size() : end + 1;
    // Lines may end in CRLF; the carriage return is stripped before the prefix check.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Fewer than five characters cannot hold the "data:" prefix.
    if (line.size() < 5 || !line.starts_with("data:")) continue;
    std::string_view data = line.substr(5);
    const char* kSpace = " \t\r\n\f\v";
    auto first = data.find_first_not_of(kSpace);
    if (first == std::string_view::npos) continue;
    // Whitespace is trimmed from both ends of the event data before parsing.
    data = data.substr(first, data.find_last_not_of(kSpace) - first + 1);
    auto value = parse_json(data);
    if (value && (has_member(*value, "result") || has_member(*value, "error"))) return read_reply_object(*value);
  }
  return ApiError::Message(unexpected_answer(status));
}

namespace {

// `fixed`: creds used for this call alone (an API key on trial), never
// refreshed and never written back; otherwise the client's sign-in.
ApiResult<Json> call_tool_signed(ApiClient& client, const std::optional<Creds>& fixed, std::string_view tool,
                                 const Json& arguments) {
  // Only a first-attempt 401 with the client's own OAuth token loops again; every other outcome
  // returns from inside the loop.
  for (int attempt = 0; attempt < TOOL_CALL_ATTEMPTS; ++attempt) {
    if (!fixed && needs_refresh(client)) {
      if (auto failed = refresh_sign_in(client)) return std::move(*failed);
    }
    // Read again on each attempt, so a retry picks up the token the refresh just stored.
    const std::optional<Creds> creds = fixed ? fixed : ClientAccess::snapshot(client).first;
    if (!creds) return ApiError::SignedOut();
    HttpRequest request;
    request.method = "POST";
    request.url = client.url("/api/mcp");
    const auto* oauth = std::get_if<OauthCreds>(&*creds);
    if (oauth) {
      request.headers.emplace_back("Authorization", "Bearer " + oauth->access);
    } else {
      // Credentials that are not OAuth are sent as an API key.
      request.headers.emplace_back("X-API-Key", std::get<ApikeyCreds>(*creds).key);
    }
    request.headers.emplace_back("Accept", "application/json, text/event-stream");
    request.headers.emplace_back("Content-Type", "application/json");

    Json body = Json::object();  // an object keeps its keys sorted
    // A fresh id per request from the client's shared counter.
    body["id"] = ClientAccess::take_id(client);
    body["jsonrpc"] = "2.0";
    body["method"] = "tools/call";
    body["params"] = Json::object({{"arguments", clone_json(arguments)}, {"name", std::string(tool)}});
    request.body = dump_json(body);
    // A rejected credential and a busy service are told by the status alone;
    // any other failure is read for its words only as far as they are short
    // and come at once.
    request.error_body_limit = [](long status) -> std::optional<std::size_t> {
      // A limit of 0 reads no body for these two statuses.
      if (status == 401 || status == 429) return 0;
      return cap_error_body(status);
    };

    HttpResult result = client.http().send(request);
    if (!result.ok()) return ApiError::Message(friendly_network_error(client, result.error()));
    const long status = result.value().status;
    if (status == 401) {
      // One retry: the rejected token is marked expired so the next attempt refreshes it. Fixed
      // credentials and API keys are signed out at once.
      if (attempt == 0 && oauth && !fixed) {
        ClientAccess::expire_access_token(client, oauth->access);
        continue;
      }
      return ApiError::SignedOut();
    }
    if (status == 429) return ApiError::Message(kBusy);
    // A failure's body cut short, stalled or past the cap says nothing sure.
    if (!result.value().complete) return ApiError::Message(unexpected_answer(status));
    // The body is made valid UTF-8 before it is parsed.
    return read_tool_reply(status, to_valid_utf8(result.value().body));
  }
  // Reached only when the loop ends right after the retry's continue, such as when
  // TOOL_CALL_ATTEMPTS is 1.
  return ApiError::SignedOut();
}

}  // namespace

ApiResult<Json> call_tool(ApiClient& client, std::string_view tool, Json arguments) {
  return call_tool_signed(client, std::nullopt, tool, arguments);
}

ApiResult<Json> call_tool_as(ApiClient& client, const Creds& creds, std::string_view tool, Json arguments) {
  return call_tool_signed(client, creds, tool, arguments);
}

// When the development service's certificate authority stops the client from being built, the
// build is tried once more without it.
Result<std::shared_ptr<ApiClient>> start_api_client(platform::CredentialStore* store) {
  ApiClientOptions options;
  options.service = service_config_from_environment();
  options.http.extra_ca_file = options.service.extra_ca_file;
  options.store = store;
  auto client = ApiClient::create(options);
  if (!client.ok() && !options.http.extra_ca_file.empty()) {
    log_line("ignoring the development service's certificate authority: " + client.error_text());
    options.http.extra_ca_file.clear();
    client = ApiClient::create(options);
  }
  // Any other failure is reported only as "http client".
  if (!client.ok()) return make_error("http client");
  // The stored sign-in is loaded only after the client exists.
  client.value()->load_stored_credentials();
  return client;
}

// The signed_out flag wins over any message and gives the fixed token "signed_out".
std::string api_error_text(const ApiError& error) { return error.signed_out ? "signed_out" : error.message; }

// Timeouts and connection failures get fixed wording naming the domain; anything else keeps the
// HTTP client's own description.
std::string friendly_network_error(std::string_view domain, const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::Timeout:
      return kTooLong;
    case HttpError::Kind::Connect:
      return "Can't reach " + std::string(domain) + ". Check your internet connection.";
    case HttpError::Kind::Other:
      break;
  }
  return error.description;
}

// The domain named in the message is taken from the service's base URL.
std::string friendly_network_error(const ApiClient& client, const HttpError& error) {
  return friendly_network_error(service_domain(client.service().base_url), error);
}

HttpError undecodable_body_error() {
  return HttpError{HttpError::Kind::Other, "The answer from Kavelo couldn't be read."};
}

// Writes with no generation check and bumps the generation, so any refresh in flight skips its
// store.
void store_credentials(ApiClient& client, std::optional<Creds> creds) {
  ClientAccess::store(client, std::move(creds), std::nullopt);
}

// With no app handle nothing is sent.
void emit_auth_changed(platform::AppHandle* app, bool signed_in) {
  if (app) app->emit("auth-changed", signed_in ? "true" : "false");
}

}  // namespace kavelo::api
