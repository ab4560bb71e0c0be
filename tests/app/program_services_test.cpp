// The service client's start-up over the state.
#include <gtest/gtest.h>

#include "api/api_client.h"
#include "app/program_services.h"
#include "backends/fake/credential_store_fake.h"
#include "support/env.h"

namespace kavelo::api {
namespace {

// Each case sets or clears the two environment variables and then starts a client over a fresh
// state. All cases share one in-memory store holding two keys: one under the Kavelo account entry
// and one under the entry that credential_entry derives for the loopback development address. The
// key the client starts with shows which entry its address chose. Both variables are cleared after
// the loop so later tests do not inherit them.
TEST(StartServiceClient, ReadsTheSignInOfTheEntryTheAddressChooses) {
  struct Case {
    const char* name;
    const char* override_url;  // KAVELO_DEV_SERVICE_URL, null: unset
    const char* ca_file;       // KAVELO_DEV_SERVICE_CA
    bool development;
    const char* expected_key;  // the stored key the client starts with
  };
  // Only an https loopback address selects development. An unreadable authority file still selects
  // it, while a plain http override falls back to the build address and its key.
  const std::vector<Case> cases = {
      {"build address", nullptr, nullptr, false, "kvl_real"},
      {"loopback override", "https://127.0.0.1:8443", nullptr, true, "kvl_dev"},
      {"override with an unreadable authority file", "https://localhost:8443", "/nonexistent/ca.pem", true,
       "kvl_dev"},
      {"override that is not loopback https", "http://127.0.0.1:8443", nullptr, false, "kvl_real"},
  };
  fake_backend::MemoryCredentialStore store;
  ASSERT_TRUE(store.write({"Kavelo", "account"}, R"({"kind":"apikey","key":"kvl_real"})").ok());
  ASSERT_TRUE(store.write(credential_entry({"https://127.0.0.1:8443", "", true}),
                          R"({"kind":"apikey","key":"kvl_dev"})")
                  .ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.override_url) {
      ::kavelo::testing::set_env(DEV_SERVICE_URL_ENV, c.override_url);
    } else {
      ::kavelo::testing::unset_env(DEV_SERVICE_URL_ENV);
    }
    if (c.ca_file) {
      ::kavelo::testing::set_env(DEV_SERVICE_CA_ENV, c.ca_file);
    } else {
      ::kavelo::testing::unset_env(DEV_SERVICE_CA_ENV);
    }
    // A fresh state per case, so no client carries over from an earlier case.
    AppState state;
    state.platform.credentials = &store;
    // Start-up succeeds in every case, including the unreadable authority file.
    ASSERT_TRUE(start_service_client(state).ok());
    ASSERT_TRUE(state.api);
#ifdef KAVELO_DEV_SERVICE
    EXPECT_EQ(state.api->service().development, c.development);
    EXPECT_EQ(state.api->creds(), Creds{ApikeyCreds{c.expected_key}});
#else
    // A build without the override never honours it.
    EXPECT_FALSE(state.api->service().development);
    EXPECT_EQ(state.api->creds(), Creds{ApikeyCreds{"kvl_real"}});
#endif
  }
  ::kavelo::testing::unset_env(DEV_SERVICE_URL_ENV);
  ::kavelo::testing::unset_env(DEV_SERVICE_CA_ENV);
}

}  // namespace
}  // namespace kavelo::api
