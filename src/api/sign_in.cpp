#include "api/sign_in.h"

#include "api/api_client.h"
#include "api/text_util.h"
#include "app/app_state.h"

namespace kavelo {

Reply sign_in_with_key(AppState& state, const std::string& key) {
  const std::string trimmed(api::trim_white_space(key));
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
      (void)client.http().send(request);  // signed out whatever the service says
    }
    api::store_credentials(client, std::nullopt);
  }
  api::emit_auth_changed(state.platform.app, false);
  return std::string("null");
}

}  // namespace kavelo
