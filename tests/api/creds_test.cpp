// The stored sign-in, the token reply, the service address and the small
// helpers of the service client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "api/api_client.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/credential_store_fake.h"
#include "support/env.h"

namespace kavelo::api {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(StoredCreds, WritesKindFirstCompactly) {
  EXPECT_EQ(creds_to_stored(ApikeyCreds{"kvl_abc"}), R"({"kind":"apikey","key":"kvl_abc"})");
  EXPECT_EQ(creds_to_stored(OauthCreds{"a\"t", "rt", kMax}),
            R"({"kind":"oauth","access":"a\"t","refresh":"rt","expires_at":18446744073709551615})");
}

TEST(StoredCreds, Reading) {
  struct Case {
    const char* text;
    std::optional<Creds> expected;
  };
  const std::vector<Case> cases = {
      {R"({"key":"kvl_x","kind":"apikey"})", ApikeyCreds{"kvl_x"}},
      {R"({"kind":"apikey","key":"kvl_x","note":1})", ApikeyCreds{"kvl_x"}},
      {R"({"kind":"oauth","access":"a","refresh":"r","expires_at":5})", OauthCreds{"a", "r", 5}},
      {R"({"kind":"oauth","access":"a","refresh":"r"})", std::nullopt},
      {R"({"kind":"oauth","access":"a","refresh":"r","expires_at":-1})", std::nullopt},
      {R"({"kind":"oauth","access":"a","refresh":"r","expires_at":"5"})", std::nullopt},
      {R"({"kind":"Apikey","key":"kvl_x"})", std::nullopt},
      {R"({"kind":"apikey","key":5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["apikey","kvl_x"])", std::nullopt},
      {"kvl_plain_text", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(creds_from_stored(c.text), c.expected);
  }
}

TEST(TokenReply, Parsing) {
  struct Case {
    const char* body;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-1})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", false},
      {R"({"access_token":"a","expires_in":3600})", false},
      {"<html></html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_token_response(c.body).has_value(), c.ok);
  }
}

TEST(ExpiryArithmetic, Saturates) {
  EXPECT_EQ(saturating_add(100, 20), 120u);
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
  EXPECT_EQ(saturating_add(5, kMax), kMax);
  EXPECT_EQ(seconds_remaining(100, 10), 90);
  EXPECT_EQ(seconds_remaining(10, 100), -90);
  EXPECT_EQ(seconds_remaining(kMax, 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(seconds_remaining(0, kMax), std::numeric_limits<std::int64_t>::min());
}

TEST(StatusText, StandardPhraseOrUnknown) {
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(ServiceAddress, LoopbackOverrideOnly) {
  struct Case {
    const char* text;
    const char* accepted;  // null: refused
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://localhost:8443/", "https://localhost:8443"},
      {"http://127.0.0.1:8443", nullptr},
      {"https://127.0.0.1", nullptr},
      {"https://127.0.0.1:0", nullptr},
      {"https://127.0.0.1:70000", nullptr},
      {"https://127.0.0.1:8443/api", nullptr},
      {"https://127.0.0.1:8443@evil.example", nullptr},
      {"https://127.0.0.1.evil.example:8443", nullptr},
      {"https://localhost.evil.example:8443", nullptr},
      {"https://example.com:8443", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = loopback_service_url(c.text);
    EXPECT_EQ(result.ok(), c.accepted != nullptr);
    if (c.accepted && result.ok()) {
      EXPECT_EQ(result.value(), c.accepted);
    }
  }
}

TEST(ServiceAddress, DomainForMessagesAndEntries) {
  EXPECT_EQ(service_domain("https://app.kavelo.example"), "kavelo.example");
  EXPECT_EQ(service_domain("https://api.eu.kavelo.example:443"), "eu.kavelo.example");
  EXPECT_EQ(service_domain("https://127.0.0.1:8443"), "127.0.0.1");
  EXPECT_EQ(service_domain("https://localhost:8443"), "localhost");
  ServiceConfig real{"https://app.kavelo.example", "", false};
  ServiceConfig dev{"https://127.0.0.1:8443", "/tmp/ca.pem", true};
  EXPECT_EQ(credential_entry(real).service, "Kavelo");
  EXPECT_EQ(credential_entry(real).user, "account");
  EXPECT_NE(credential_entry(dev).user, credential_entry(real).user);
}

TEST(JsonHelpers, FindStartContentTextAndClone) {
  EXPECT_EQ(find_json_start("Here: {\"a\":1}"), 6u);
  EXPECT_EQ(find_json_start("[1]"), 0u);
  EXPECT_EQ(find_json_start("no json"), 0u);
  EXPECT_EQ(content_text(Json::parse(R"({"content":[{"text":"t"}]})")), Json("t"));
  EXPECT_FALSE(content_text(Json::parse(R"({"content":"x"})")).has_value());
  EXPECT_FALSE(content_text(Json(5)).has_value());
  Json with_nan = {{"a", {1.5, std::numeric_limits<double>::quiet_NaN()}},
                   {"b", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(dump_json(clone_json(with_nan)), R"({"a":[1.5,null],"b":null})");
}

class StoredSignInTest : public ::testing::Test {
 protected:
  std::shared_ptr<ApiClient> client() {
    ApiClientOptions options;
    options.service = ServiceConfig{"https://app.kavelo.example", "", false};
    options.store = &store;
    return ApiClient::create(std::move(options)).value();
  }
  platform::CredentialEntry entry{"Kavelo", "account"};
  fake_backend::MemoryCredentialStore store;
};

TEST_F(StoredSignInTest, StartUpReadsTheEntryAndLeavesABadOneInPlace) {
  struct Case {
    const char* name;
    std::optional<std::string> secret;
    bool unavailable;
    std::optional<Creds> expected;
  };
  const std::vector<Case> cases = {
      {"API key", R"({"kind":"apikey","key":"kvl_1"})", false, ApikeyCreds{"kvl_1"}},
      {"no entry", std::nullopt, false, std::nullopt},
      {"plain text", "hello", false, std::nullopt},
      {"tokens without expiry", R"({"kind":"oauth","access":"a","refresh":"r"})", false, std::nullopt},
      {"store unavailable", R"({"kind":"apikey","key":"kvl_1"})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.set_unavailable(false);
    if (c.secret) {
      ASSERT_TRUE(store.write(entry, *c.secret).ok());
    } else {
      ASSERT_TRUE(store.remove(entry).ok());
    }
    store.set_unavailable(c.unavailable);
    auto api = client();
    api->load_stored_credentials();
    EXPECT_EQ(api->creds(), c.expected);
    EXPECT_EQ(store.peek(entry), c.secret) << "the entry is neither repaired nor deleted";
  }
}

TEST_F(StoredSignInTest, StoreFirstThenMemoryAndMemoryAloneWhenTheStoreFails) {
  auto api = client();
  store_credentials(*api, Creds{ApikeyCreds{"kvl_1"}});
  EXPECT_EQ(store.peek(entry), R"({"kind":"apikey","key":"kvl_1"})");
  EXPECT_EQ(api->creds(), Creds{ApikeyCreds{"kvl_1"}});

  store.set_unavailable(true);
  ::testing::internal::CaptureStderr();
  store_credentials(*api, std::nullopt);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("the sign-in could not be stored: The credential store is not available."))
      << "a store failure is never silent";
  EXPECT_FALSE(api->creds().has_value());
  EXPECT_TRUE(store.peek(entry).has_value());  // stale store, memory signed out
  store_credentials(*api, Creds{ApikeyCreds{"kvl_2"}});
  EXPECT_EQ(api->creds(), Creds{ApikeyCreds{"kvl_2"}});
}

TEST(AuthChanged, EmitsTrueOrFalse) {
  fake_backend::FakeAppHandle app;
  emit_auth_changed(&app, true);
  emit_auth_changed(&app, false);
  emit_auth_changed(nullptr, true);
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "auth-changed");
  EXPECT_EQ(events[0].payload, "true");
  EXPECT_EQ(events[1].payload, "false");
}

}  // namespace
}  // namespace kavelo::api
