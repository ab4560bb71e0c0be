#include "app/commands/sign_in.h"

#include <openssl/sha.h>

#include <array>
#include <optional>
#include <vector>

#include "api/api_client.h"
#include "api/text_util.h"
#include "app/app_state.h"
#include "base/random_bytes.h"
#include "base/utf8.h"
#include "hub/link.h"
#include "app/main_window.h"
#include "platform/url_opener.h"

namespace kavelo {

namespace {

// `count` bytes from the system's secure generator, URL-safe base64 without
// padding; nothing when the generator fails.
std::optional<std::string> random_text(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!fill_random(bytes)) return std::nullopt;
  return api::base64url_encode(bytes);
}

std::string pkce_challenge(const std::string& verifier) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return api::base64url_encode(digest);
}

// The code exchange and what its reply means for the user.
Reply exchange_code(ApiClient& client, const std::string& code, const std::string& redirect_uri,
                    const std::string& verifier) {
  api::HttpRequest request;
  request.method = "POST";
  request.url = client.url("/api/oauth/token");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", ""}};
  request.body = api::form_encode({{"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"redirect_uri", redirect_uri},
                                   {"client_id", client.oauth_client_id()},
                                   {"code_verifier", verifier}});
  // A refusal is read for its description only as far as that is short and
  // comes at once; anything else reads as no description.
  request.error_body_limit = api::cap_error_body;
  api::HttpResult result = client.http().send(request);
  if (!result.ok()) return make_error(api::friendly_network_error(client, result.error()));
  const long status = result.value().status;
  if (status < 200 || status > 299) {
    std::optional<Json> body;
    if (result.value().complete) body = parse_json(to_valid_utf8(result.value().body));
    if (body && body->is_object()) {
      auto description = body->find("error_description");
      if (description != body->end() && description->is_string()) return make_error(description->get<std::string>());
    }
    return make_error(SIGN_IN_FAILED_TEXT);
  }
  auto token = api::parse_token_response(to_valid_utf8(result.value().body));
  if (!token) return make_error(api::friendly_network_error(client, api::undecodable_body_error()));
  api::store_credentials(client, api::Creds{api::OauthCreds{token->access_token, token->refresh_token,
                                                            api::saturating_add(client.now(), token->expires_in)}});
  return std::string("null");
}

}  // namespace

Reply sign_in(AppState& state) { return sign_in(state, std::chrono::seconds(SIGN_IN_WAIT_SECONDS)); }

Reply sign_in(AppState& state, std::chrono::steady_clock::duration wait) {
  auto link = require_link(state.link);
  if (!link) return link.error();
  if (!state.api) return make_error(SIGN_IN_FAILED_TEXT);
  ApiClient& client = *state.api;

  const auto verifier = random_text(PKCE_VERIFIER_BYTES);
  const auto oauth_state = random_text(OAUTH_STATE_BYTES);
  if (!verifier || !oauth_state) return make_error(SIGN_IN_FAILED_TEXT);
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string((*link)->port) + "/callback";

  // Registered before the browser opens, so the redirect always finds it.
  OneShotReceiver<SignInOutcome> outcome = begin_sign_in(**link, *oauth_state);

  const std::string authorize = client.url("/oauth/authorize") + "?" +
                                api::form_encode({{"response_type", "code"},
                                                  {"client_id", client.oauth_client_id()},
                                                  {"redirect_uri", redirect_uri},
                                                  {"code_challenge", pkce_challenge(*verifier)},
                                                  {"code_challenge_method", "S256"},
                                                  {"scope", OAUTH_SCOPE},
                                                  {"state", *oauth_state}});
  if (!state.platform.urls) return make_error("No browser is available to open the link.");
  if (Status opened = state.platform.urls->open(authorize); !opened) return opened.error();

  // Ends early when the redirect arrives or a newer sign-in takes the slot.
  std::optional<SignInOutcome> got = outcome.wait_until(std::chrono::steady_clock::now() + wait);
  outcome.close();
  if (!got) return make_error(SIGN_IN_TIMEOUT_TEXT);
  if (!got->ok()) return got->error();

  Reply stored = exchange_code(client, got->value(), redirect_uri, *verifier);
  if (!stored) return stored;
  api::emit_auth_changed(state.platform.app, true);
  reveal_main_window(state);
  return stored;
}

Reply sign_in_with_key(AppState& state, const std::string& key) {
  const std::string trimmed(trim_white_space(key));
  if (trimmed.size() < 4 || !trimmed.starts_with(api::API_KEY_PREFIX)) {
    return make_error("Kavelo API keys start with " + std::string(api::API_KEY_PREFIX) + ".");
  }
  if (!state.api) return make_error("That API key isn't valid.");
  const api::Creds candidate{api::ApikeyCreds{trimmed}};
  auto account = api::call_tool_as(*state.api, candidate, "get_account", Json::object());
  if (!account.ok()) {
    if (account.error().signed_out) return make_error("That API key isn't valid.");
    return make_error(api::api_error_text(account.error()));
  }
  api::store_credentials(*state.api, candidate);
  api::emit_auth_changed(state.platform.app, true);
  return dump_json(account.value());
}

Reply sign_out(AppState& state) {
  if (state.api) {
    ApiClient& client = *state.api;
    const auto creds = client.creds();
    if (const auto* oauth = creds ? std::get_if<api::OauthCreds>(&*creds) : nullptr) {
      api::HttpRequest request;
      request.method = "POST";
      request.url = client.url("/api/oauth/revoke");
      request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
      request.body = api::form_encode({{"token", oauth->refresh}, {"client_id", client.oauth_client_id()}});
      request.error_body_limit = api::skip_error_body;
      (void)client.http().send(request);  // signed out whatever the service says
    }
    api::store_credentials(client, std::nullopt);
  }
  api::emit_auth_changed(state.platform.app, false);
  return std::string("null");
}

}  // namespace kavelo
