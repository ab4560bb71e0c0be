// The local rendering service itself, through the service client: the browser
// sign-in with PKCE, rotating refresh tokens, revocation, and the work tools.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "api/api_client.h"
#include "api/local_service.h"
#include "backends/fake/credential_store_fake.h"

namespace kavelo::api {
namespace {

std::string base64url(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> out;
  auto q = url.find('?');
  if (q == std::string::npos) return out;
  std::string rest = url.substr(q + 1);
  std::size_t at = 0;
  while (at <= rest.size()) {
    auto amp = rest.find('&', at);
    std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);  // values here need no decoding
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

class LocalServiceTest : public ::testing::Test {
 protected:
  LocalServiceTest() {
    ApiClientOptions options;
    options.service = ServiceConfig{service.base_url(), service.ca_file(), true};
    options.http.extra_ca_file = service.ca_file();
    options.store = &store;
    client = ApiClient::create(options).value();
  }

  HttpResult post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    HttpRequest r;
    r.method = "POST";
    r.url = client->url(path);
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    r.body = form_encode(fields);
    return client->http().send(r);
  }

  // The browser's part: the authorization page, then "Allow"; answers the
  // address the browser is sent back to.
  std::string authorize(const std::string& challenge, const std::string& state) {
    const std::string redirect = "http://127.0.0.1:47816/callback";
    std::vector<std::pair<std::string, std::string>> query = {
        {"response_type", "code"}, {"client_id", client->oauth_client_id()}, {"redirect_uri", redirect},
        {"code_challenge", challenge}, {"code_challenge_method", "S256"}, {"scope", "kavelo"}, {"state", state}};
    HttpRequest page;
    page.url = client->url("/oauth/authorize?" + form_encode(query));
    auto shown = client->http().send(page);
    EXPECT_TRUE(shown.ok() && shown.value().status == 200);
    EXPECT_NE(shown.value().body.find("Allow"), std::string::npos);
    query.emplace_back("decision", "allow");
    auto allowed = post_form("/oauth/authorize", query);
    EXPECT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.value().status, 302);
    return allowed.value().header("location");
  }

  HttpResult exchange(const std::string& code, const std::string& verifier) {
    return post_form("/api/oauth/token", {{"grant_type", "authorization_code"},
                                          {"code", code},
                                          {"redirect_uri", "http://127.0.0.1:47816/callback"},
                                          {"client_id", client->oauth_client_id()},
                                          {"code_verifier", verifier}});
  }

  test_support::LocalService service;
  fake_backend::MemoryCredentialStore store;
  std::shared_ptr<ApiClient> client;
};

TEST_F(LocalServiceTest, BrowserSignInChecksPkceAndCodesAreSingleUse) {
  const std::string verifier(64, 'v');
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  const std::string challenge = base64url(digest, sizeof digest);

  auto back = query_of(authorize(challenge, "state-1"));
  EXPECT_EQ(back["state"], "state-1");
  ASSERT_FALSE(back["code"].empty());
  auto wrong = exchange(back["code"], std::string(64, 'w'));
  ASSERT_TRUE(wrong.ok());
  EXPECT_EQ(wrong.value().status, 400);
  EXPECT_NE(wrong.value().body.find("error_description"), std::string::npos);

  back = query_of(authorize(challenge, "state-2"));
  auto right = exchange(back["code"], verifier);
  ASSERT_TRUE(right.ok());
  ASSERT_EQ(right.value().status, 200);
  auto tokens = parse_token_response(right.value().body);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(exchange(back["code"], verifier).value().status, 400) << "a code works once";

  // The tokens work, a refresh rotates them, the old refresh token is dead.
  store_credentials(*client, Creds{OauthCreds{tokens->access_token, tokens->refresh_token, 0}});
  ASSERT_TRUE(call_tool(*client, "get_account", Json::object()).ok());
  auto rotated = std::get<OauthCreds>(*client->creds());
  EXPECT_NE(rotated.refresh, tokens->refresh_token);
  auto old = post_form("/api/oauth/token", {{"grant_type", "refresh_token"},
                                            {"refresh_token", tokens->refresh_token},
                                            {"client_id", client->oauth_client_id()}});
  EXPECT_EQ(old.value().status, 400);

  // Revoking the grant ends it: the next call is rejected, the refresh refused.
  ASSERT_EQ(post_form("/api/oauth/revoke", {{"token", rotated.refresh}, {"client_id", client->oauth_client_id()}})
                .value()
                .status,
            200);
  auto after = call_tool(*client, "get_account", Json::object());
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(after.error().signed_out);
  EXPECT_FALSE(client->creds().has_value());
}

TEST_F(LocalServiceTest, AuthorizationPageRefusesForeignClientsAndRedirects) {
  const std::string challenge(43, 'c');
  struct Case {
    const char* name;
    std::string client_id, redirect_uri;
  };
  for (const auto& c : {Case{"foreign client", "https://elsewhere.example/client.json", "http://127.0.0.1:1/callback"},
                        Case{"redirect off loopback", "", "http://evil.example:1/callback"}}) {
    SCOPED_TRACE(c.name);
    HttpRequest page;
    page.url = client->url("/oauth/authorize?" +
                           form_encode({{"response_type", "code"},
                                        {"client_id", c.client_id.empty() ? client->oauth_client_id() : c.client_id},
                                        {"redirect_uri", c.redirect_uri}, {"code_challenge", challenge},
                                        {"code_challenge_method", "S256"}, {"scope", "kavelo"}, {"state", "s"}}));
    auto shown = client->http().send(page);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown.value().status, 400);
    EXPECT_TRUE(shown.value().header("location").empty());
  }
}

TEST_F(LocalServiceTest, RenderAndVideoFromAnUploadedCapture) {
  store_credentials(*client, Creds{ApikeyCreds{service.api_key()}});
  service.settings({{"task_polls", 1}, {"video_polls", 1}});
  std::ifstream in(kavelo::testing::source_dir() / "tests" / "api" / "data" / "capture.jpg", std::ios::binary);
  const std::string capture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(capture.empty());

  auto upload = call_tool(*client, "upload_image", Json{{"image_base64", base64(capture)}, {"mime_type", "image/jpeg"}});
  ASSERT_TRUE(upload.ok()) << api_error_text(upload.error());
  const std::string image_url = upload.value()["image_url"];
  ASSERT_TRUE(image_url.starts_with(service.base_url() + "/"));
  HttpRequest fetch;
  fetch.url = image_url;
  EXPECT_EQ(client->http().send(fetch).value().body, capture);

  auto design = call_tool(*client, "create_design",
                          Json{{"prompt", "Oak floor"}, {"room_photo_url", image_url}, {"options", 2},
                               {"resolution", "2K"}, {"aspect_ratio", "16:9"}});
  ASSERT_TRUE(design.ok()) << api_error_text(design.error());
  ASSERT_EQ(design.value()["status"], "running");
  Json task = Json::object();
  for (int i = 0; i < 100 && task.value("status", "") != "done"; ++i) {
    auto polled = call_tool(*client, "get_task", Json{{"task_id", design.value()["task_id"]}});
    ASSERT_TRUE(polled.ok());
    task = polled.value();
  }
  ASSERT_EQ(task["status"], "done");
  const Json& result = task["result"]["data"];
  ASSERT_EQ(result["options"].size(), 2u);
  fetch.url = result["image_url"];
  auto render = client->http().send(fetch);
  ASSERT_TRUE(render.ok());
  EXPECT_EQ(render.value().status, 200);
  EXPECT_TRUE(render.value().body.starts_with("\xFF\xD8\xFF"));
  EXPECT_NE(render.value().body, capture) << "a render is a visible change of the capture";

  auto job = call_tool(*client, "animate_image",
                       Json{{"image_url", result["image_url"]}, {"seconds", "4"}, {"resolution", "720p"}});
  ASSERT_TRUE(job.ok()) << api_error_text(job.error());
  Json video = Json::object();
  for (int i = 0; i < 100 && video.value("status", "") != "done"; ++i) {
    auto polled = call_tool(*client, "get_video", Json{{"job_id", job.value()["jobId"]}});
    ASSERT_TRUE(polled.ok());
    video = polled.value();
    ASSERT_NE(video["status"], "failed") << video.dump();
  }
  fetch.url = video["videoUrl"];
  auto mp4 = client->http().send(fetch);
  ASSERT_TRUE(mp4.ok());
  EXPECT_EQ(mp4.value().body.substr(4, 4), "ftyp");

  auto history = call_tool(*client, "list_images", Json{{"limit", 30}});
  ASSERT_TRUE(history.ok());
  EXPECT_EQ(history.value()["designs"].size(), 2u);
}

}  // namespace
}  // namespace kavelo::api
