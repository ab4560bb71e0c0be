// Stores, reads back and deletes the sign-in entry in a real Secret Service.
// Run by run_keyring_check.sh inside its own D-Bus session and keyring.
#include <gtest/gtest.h>

#include "api/api_client.h"
#include "backends/linux/credential_store_linux.h"
#include "support/long_sign_in.h"

namespace kavelo {
namespace {

TEST(SecretServiceStore, StoresReadsBackAndDeletesTheEntry) {
  auto store = linux_backend::make_secret_credential_store();
  const platform::CredentialEntry entry{"Kavelo", "account"};
  const platform::CredentialEntry other{"Kavelo", "account (development service)"};

  ASSERT_TRUE(store->remove(entry).ok()) << "deleting a missing entry is not an error";
  auto empty = store->read(entry);
  ASSERT_TRUE(empty.ok()) << empty.error_text();
  EXPECT_FALSE(empty.value().has_value());

  const std::string first = api::creds_to_stored(api::OauthCreds{"at_1", "rt_1", 1'800'000'000});
  const std::string second = api::creds_to_stored(api::ApikeyCreds{"kvl_2"});
  ASSERT_TRUE(store->write(entry, first).ok());
  ASSERT_TRUE(store->write(other, "dev").ok());
  EXPECT_EQ(store->read(entry).value(), first);
  ASSERT_TRUE(store->write(entry, second).ok());  // replaces, never adds a second item
  EXPECT_EQ(store->read(entry).value(), second);
  EXPECT_EQ(store->read(other).value(), "dev") << "entries are kept apart by user name";

  ASSERT_TRUE(store->remove(entry).ok());
  EXPECT_FALSE(store->read(entry).value().has_value());
  EXPECT_EQ(store->read(other).value(), "dev");
}

TEST(SecretServiceStore, ServiceClientKeepsItsSignInThere) {
  auto store = linux_backend::make_secret_credential_store();
  api::ApiClientOptions options;
  options.service = api::ServiceConfig{"https://app.kavelo.example", "", false};
  options.store = store.get();
  auto client = ApiClient::create(options).value();
  api::store_credentials(*client, api::Creds{api::ApikeyCreds{"kvl_kept"}});

  auto next_run = ApiClient::create(options).value();
  next_run->load_stored_credentials();
  EXPECT_EQ(next_run->creds(), api::Creds{api::ApikeyCreds{"kvl_kept"}});

  // A sign-in with long OAuth tokens, over what a Windows credential holds.
  const api::Creds long_tokens{testing::long_oauth_sign_in()};
  api::store_credentials(*next_run, long_tokens);
  auto third_run = ApiClient::create(options).value();
  third_run->load_stored_credentials();
  EXPECT_EQ(third_run->creds(), long_tokens);

  api::store_credentials(*next_run, std::nullopt);
  EXPECT_FALSE(store->read({"Kavelo", "account"}).value().has_value());
}

}  // namespace
}  // namespace kavelo
