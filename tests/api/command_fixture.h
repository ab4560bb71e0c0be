#pragma once
// An application state wired to the local rendering service over loopback
// HTTPS: a service client with an in-memory credential store, a data folder of
// its own, a recording application handle, a save dialog the test answers,
// and calls through the real dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/local_service.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/app_state.h"
#include "base/test_dir.h"
#include "capture/image_jpeg.h"
#include "platform/dialogs.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "backends/fake/credential_store_fake.h"
#include "sources/data_dir.h"
#include "support/call_command.h"

namespace kavelo::testing {

// Answers the save dialog with a set path (none: the user cancels) and
// remembers the names it was offered.
class AnsweringDialogs : public platform::Dialogs {
 public:
  std::vector<std::filesystem::path> open_files(const std::string&, const std::vector<platform::FileFilter>&) override {
    return {};
  }
  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& name,
                                                 const std::vector<platform::FileFilter>& filters) override {
    std::lock_guard lock(mutex);
    offered.push_back(name);
    EXPECT_TRUE(title.empty());
    EXPECT_TRUE(filters.empty());
    return answer;
  }
  std::mutex mutex;
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> offered;
};

// A real 64x36 JPEG (the service's tools decode what they get).
inline std::vector<std::uint8_t> small_jpeg(std::uint8_t shade = 120) {
  Image image;
  image.width = 64;
  image.height = 36;
  image.channels = 3;
  image.pixels.assign(image.byte_size(), shade);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) image.pixels[i] = static_cast<std::uint8_t>(i % 251);
  auto jpeg = encode_jpeg(ImageView(image.pixels.data(), image.width, image.height, 3), 85);
  return jpeg.ok() ? std::move(jpeg).value() : std::vector<std::uint8_t>{};
}

class ServiceCommandTest : public ::testing::Test {
 protected:
  ServiceCommandTest() : folders_(tmp_.path()) {
    api::ApiClientOptions options;
    options.service.base_url = service_.base_url();
    options.service.development = true;
    options.http.extra_ca_file = service_.ca_file();
    options.http.request_timeout = std::chrono::seconds(30);
    options.http.error_body_wait = std::chrono::milliseconds(500);  // a stalled error body ends soon
    options.store = &store_;
    auto client = ApiClient::create(std::move(options));
    if (!client.ok()) throw std::runtime_error(client.error_text());
    state_.api = std::move(client).value();
    state_.platform.folders = &folders_;
    state_.platform.app = &app_;
    state_.platform.dialogs = &dialogs_;
    state_.platform.credentials = &store_;
    state_.runtime = &runtime_;
  }

  void sign_in_with_service_key() { api::store_credentials(*state_.api, api::Creds{api::ApikeyCreds{service_.api_key()}}); }

  api::OauthCreds sign_in_with_grant() {
    Json tokens = service_.grant();
    api::OauthCreds creds{tokens["access_token"], tokens["refresh_token"], api::unix_now() + 3600};
    api::store_credentials(*state_.api, api::Creds{creds});
    return creds;
  }

  std::optional<std::string> stored() const { return store_.peek(api::credential_entry(state_.api->service())); }

  // One call through the dispatcher, waited for (bounded).
  Result<std::string> call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return testing_support::call_command(state_, name, std::move(args), std::chrono::seconds(90));
  }

  // The payloads of the events emitted under `name`, oldest first.
  std::vector<std::string> event_payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : app_.events()) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }

  // The tool requests the service received, oldest first, as parsed bodies.
  std::vector<Json> tool_calls(const std::string& tool) {
    std::vector<Json> out;
    const Json state = service_.state();
    for (const auto& entry : state["mcp"]) {
      if (entry.value("tool", Json()) != tool) continue;
      auto body = parse_json(entry["body"].get<std::string>());
      out.push_back(body ? (*body)["params"]["arguments"] : Json());
    }
    return out;
  }

  // The arguments of the latest request for `tool` (null when there was none).
  Json last_call(const std::string& tool) {
    auto calls = tool_calls(tool);
    EXPECT_FALSE(calls.empty()) << "no " << tool << " request reached the service";
    return calls.empty() ? Json() : calls.back();
  }

  TestDir tmp_;
  test_support::LocalService service_;
  fake_backend::MemoryCredentialStore store_;
  fake_backend::FakeKnownFolders folders_;
  fake_backend::FakeAppHandle app_;
  AnsweringDialogs dialogs_;
  AppState state_;
  Runtime runtime_;  // joined before the state goes away
};

}  // namespace kavelo::testing
