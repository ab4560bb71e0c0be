/*
 * Keeps sign-in secrets in the Secret Service through libsecret's synchronous password calls, each
 * item matched by a schema with "service" and "user" string attributes. read, write and remove
 * each pass the entry's two attributes. Each error that libsecret reports becomes an Error
 * carrying the store's message, or a fixed fallback, and the GError is freed. An absent item is
 * not a failure: read answers an empty optional and remove succeeds.
 */
#include "backends/linux/credential_store_linux.h"

#include <libsecret/secret.h>

#include <string>

namespace kavelo::linux_backend {
namespace {

const SecretSchema* schema() {
  // Built once. The entry with a null name ends the attribute list libsecret reads.
  static const SecretSchema kSchema = {
      "org.kavelo.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// The store's own message; it names the failure, never the secret.
Error take_error(GError* error, const char* fallback) {
  // The fallback covers a failure reported without a GError, as when write gets FALSE with error
  // still null.
  std::string text = (error && error->message) ? error->message : fallback;
  if (error) g_error_free(error);
  return make_error(std::move(text));
}

class SecretCredentialStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override {
    GError* error = nullptr;
    // The variadic attribute pairs must end with nullptr.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", entry.service.c_str(),
                                                "user", entry.user.c_str(), nullptr);
    if (error) {
      // A secret returned alongside an error is still freed, so nothing leaks on failure.
      if (secret) secret_password_free(secret);
      return take_error(error, "The credential store could not be read.");
    }
    // No matching item: an empty optional, which callers can tell apart from an error.
    if (!secret) return std::optional<std::string>{};
    std::optional<std::string> out{std::string(secret)};
    secret_password_free(secret);  // wipes the copy libsecret held
    return out;
  }

  Status write(const platform::CredentialEntry& entry, const std::string& secret) override {
    GError* error = nullptr;
    // For service "mail" and user "u1" the label reads "mail sign-in (u1)". Only the attributes,
    // not the label, are used to find the item.
    std::string label = entry.service + " sign-in (" + entry.user + ")";
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &error, "service", entry.service.c_str(), "user",
                                             entry.user.c_str(), nullptr);
    if (!ok || error) return take_error(error, "The credential store could not be written.");
    return {};
  }

  Status remove(const platform::CredentialEntry& entry) override {
    GError* error = nullptr;
    // Returns false without an error when nothing matched: not a failure.
    secret_password_clear_sync(schema(), nullptr, &error, "service", entry.service.c_str(), "user",
                               entry.user.c_str(), nullptr);
    if (error) return take_error(error, "The credential store could not be changed.");
    return {};
  }
};

}  // namespace

std::unique_ptr<platform::CredentialStore> make_secret_credential_store() {
  return std::make_unique<SecretCredentialStore>();
}

}  // namespace kavelo::linux_backend
