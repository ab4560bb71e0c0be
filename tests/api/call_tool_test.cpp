// The tool call against the local rendering service over real loopback HTTPS.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "api/api_client.h"
#include "api/local_service.h"
#include "backends/fake/credential_store_fake.h"

namespace kavelo::api {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;
const char* const kBusy = "Kavelo is busy for your account; wait a few seconds and try again.";
const char* const kTooLong = "Kavelo took too long to answer. Check your connection and try again.";

class CallToolTest : public ::testing::Test {
 protected:
  std::shared_ptr<ApiClient> make_client(std::string base_url, bool trust_service,
                                         std::chrono::milliseconds timeout = HTTP_REQUEST_TIMEOUT,
                                         std::chrono::milliseconds error_body_wait = HTTP_ERROR_BODY_WAIT) {
    ApiClientOptions options;
    options.service.base_url = std::move(base_url);
    options.service.development = true;
    if (trust_service) options.http.extra_ca_file = service.ca_file();
    options.http.request_timeout = timeout;
    options.http.error_body_wait = error_body_wait;
    options.clock = [this] { return clock.load(); };
    options.store = &store;
    auto client = ApiClient::create(std::move(options));
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
  }

  platform::CredentialEntry entry() const { return credential_entry(client->service()); }

  void sign_in_with_key(const std::string& key) { store_credentials(*client, Creds{ApikeyCreds{key}}); }

  OauthCreds sign_in_with_tokens(std::int64_t seconds_left) {
    Json tokens = service.grant();
    OauthCreds creds{tokens["access_token"], tokens["refresh_token"],
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) + seconds_left)};
    store_credentials(*client, Creds{creds});
    return creds;
  }

  // A get_account result: the credits (or the whole value when it is not an
  // object) equal `value`, or, with a message, the failure's text.
  static void expect_account_reply(const ApiResult<Json>& result, const Json& value, const char* message) {
    if (message) {
      ASSERT_FALSE(result.ok());
      EXPECT_FALSE(result.error().signed_out);
      EXPECT_EQ(result.error().message, message);
    } else {
      ASSERT_TRUE(result.ok()) << api_error_text(result.error());
      const Json& v = result.value();
      EXPECT_EQ(v.is_object() ? v["credits"] : v, value);
    }
  }

  int refreshes() { return service.state()["refresh_requests"].get<int>(); }
  Json tool_requests() { return service.state()["mcp"]; }

  test_support::LocalService service;
  fake_backend::MemoryCredentialStore store;
  std::atomic<std::uint64_t> clock{kNow};
  std::shared_ptr<ApiClient> client = make_client(service.base_url(), true);
};

// A canned reply in place of the tool's own.
Json reply(int status, std::string body, std::string type = "application/json") {
  return Json::array({{{"kind", "reply"}, {"status", status}, {"body", std::move(body)}, {"content_type", type}}});
}

// The status and headers of a reply, then half its body, then the connection
// cut ("cut") or left open without another byte ("stall").
Json unfinished(int status, std::string body, const char* then, std::string type = "application/json") {
  return Json::array({{{"kind", "unfinished"}, {"status", status}, {"body", std::move(body)},
                       {"content_type", type}, {"then", then}}});
}

TEST_F(CallToolTest, ReadsEveryReplyShape) {
  struct Case {
    const char* name;
    Json faults;           // for the tool request; null: the service's own reply
    Json value;            // expected result, or
    const char* message;   // expected failure text
  };
  const Json account_credits = 250;
  const std::vector<Case> cases = {
      {"structured content", nullptr, account_credits, nullptr},
      {"content text holding JSON after words", Json::array({{{"kind", "text"}}}), account_credits, nullptr},
      {"event stream with CRLF", Json::array({{{"kind", "sse"}}}), account_credits, nullptr},
      {"event stream: event line, empty data line, then the reply",
       reply(200, "event: message\r\ndata:\r\ndata: [1]\r\ndata: {\"jsonrpc\":\"2.0\",\"result\":{\"structuredContent\":"
                  "{\"credits\":250}}}\r\n\r\n", "text/event-stream"),
       account_credits, nullptr},
      {"structured content wins over text",
       reply(200, R"({"result":{"content":[{"text":"{\"credits\":1}"}],"structuredContent":{"credits":250}}})"),
       account_credits, nullptr},
      {"text without JSON gives null", reply(200, R"({"result":{"content":[{"text":"no data here"}]}})"),
       Json(nullptr), nullptr},
      {"error result", Json::array({{{"kind", "error_result"}, {"message", "Project not found."}}}), nullptr,
       "Project not found."},
      {"error result without content", reply(200, R"({"result":{"isError":true}})"), nullptr,
       "Something went wrong in Kavelo."},
      {"JSON-RPC error", Json::array({{{"kind", "rpc_error"}, {"message", "Kavelo is down for maintenance."}}}),
       nullptr, "Kavelo is down for maintenance."},
      {"JSON-RPC error with an empty message", reply(200, R"({"error":{"message":""}})"), nullptr, ""},
      {"error member that is a string", reply(200, R"({"error":"boom"})"), nullptr, "Kavelo error"},
      {"500 with a JSON-RPC error", reply(500, R"({"error":{"code":-1,"message":"Try later."}})"), nullptr,
       "Try later."},
      {"503 with an HTML page", reply(503, "<html><body>Down</body></html>", "text/html"), nullptr,
       "Unexpected answer from Kavelo (503)"},
      {"empty 200", reply(200, ""), nullptr, "Unexpected answer from Kavelo (200)"},
      {"429", reply(429, R"({"error":{"message":"not this"}})"), nullptr, kBusy},
      {"result nested far deeper than any reply",
       reply(200, R"({"result":{"structuredContent":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}"),
       nullptr, "Unexpected answer from Kavelo (200)"},
  };
  sign_in_with_key(service.api_key());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.faults.is_null()) service.faults("mcp", c.faults);
    expect_account_reply(call_tool(*client, "get_account", Json::object()), c.value, c.message);
  }
}

TEST_F(CallToolTest, RedirectsAreNotFollowedWithCredentialsAndStayOnHttps) {
  sign_in_with_key(service.api_key());
  const std::string elsewhere = service.base_url() + "/oauth/desktop-client.json";
  service.faults("mcp", Json::array({{{"kind", "reply"}, {"status", 302}, {"body", ""}, {"location", elsewhere}}}));
  auto result = call_tool(*client, "get_account", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Unexpected answer from Kavelo (302)");

  // A request without credentials may follow a redirect, to https only. The
  // authorization page sends a bad request back to its http loopback address.
  HttpRequest to_http;
  to_http.url = service.base_url() + "/oauth/authorize?" +
                form_encode({{"client_id", client->oauth_client_id()},
                             {"redirect_uri", "http://127.0.0.1:9/callback"}, {"response_type", "token"}});
  to_http.follow_redirects = true;
  auto refused = client->http().send(to_http);
  ASSERT_FALSE(refused.ok());
  // Refused before any connection is tried (nothing listens there either).
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Other) << refused.error().description;
  to_http.follow_redirects = false;
  EXPECT_EQ(client->http().send(to_http).value().status, 302);

  HttpRequest to_https;
  to_https.url = service.base_url() + "/api/mcp";
  to_https.method = "POST";
  to_https.follow_redirects = true;
  service.faults("mcp", Json::array({{{"kind", "reply"}, {"status", 302}, {"body", ""}, {"location", elsewhere}}}));
  auto followed = client->http().send(to_https);
  ASSERT_TRUE(followed.ok()) << followed.error().description;
  EXPECT_EQ(followed.value().status, 200);
  EXPECT_NE(followed.value().body.find("client_id"), std::string::npos);
}

TEST_F(CallToolTest, SendsSortedJsonRpcWithTheClientsHeadersAndFreshIds) {
  sign_in_with_key(service.api_key());
  ASSERT_TRUE(call_tool(*client, "list_images", Json{{"project_id", "p-harbour"}, {"limit", 30}}).ok());
  ASSERT_TRUE(call_tool(*client, "get_account", Json::object()).ok());
  Json sent = tool_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"],
            R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"limit":30,)"
            R"("project_id":"p-harbour"},"name":"list_images"}})");
  EXPECT_EQ(sent[1]["id"], 2);
  EXPECT_EQ(sent[0]["user_agent"], "KaveloWindows/2.0.1");
  EXPECT_EQ(sent[0]["accept"], "application/json, text/event-stream");
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  EXPECT_EQ(sent[0]["auth"], "apikey");
}

TEST_F(CallToolTest, RefreshesOnlyInsideTheMargin) {
  struct Case {
    std::int64_t seconds_left;
    bool refreshed;
  };
  for (const Case c : {Case{89, true}, Case{90, false}, Case{-3600, true}, Case{3600, false}}) {
    SCOPED_TRACE(c.seconds_left);
    OauthCreds before = sign_in_with_tokens(c.seconds_left);
    int refreshes_before = refreshes();
    auto result = call_tool(*client, "get_account", Json::object());
    ASSERT_TRUE(result.ok()) << api_error_text(result.error());
    EXPECT_EQ(refreshes() - refreshes_before, c.refreshed ? 1 : 0);
    auto now = client->creds();
    ASSERT_TRUE(now && std::holds_alternative<OauthCreds>(*now));
    const auto& after = std::get<OauthCreds>(*now);
    if (c.refreshed) {
      EXPECT_NE(after.access, before.access);
      EXPECT_NE(after.refresh, before.refresh);
      EXPECT_EQ(after.expires_at, kNow + 3600);
      EXPECT_EQ(store.peek(entry()), creds_to_stored(*now));  // the store is written too
      EXPECT_TRUE(service.state()["token_accept"].is_null()) << "the refresh sends no Accept header";
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(CallToolTest, RefreshFailures) {
  struct Case {
    const char* name;
    Json token_reply;
    bool signed_out;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"400 signs out", reply(400, R"({"error":"invalid_grant"})"), true, nullptr},
      {"401 signs out", reply(401, ""), true, nullptr},
      {"503", reply(503, "<html>busy</html>", "text/html"), false,
       "Couldn't refresh the sign-in (503 Service Unavailable)"},
      {"status without a phrase", reply(599, ""), false, "Couldn't refresh the sign-in (599 <unknown status code>)"},
      {"503 whose body stalls", unfinished(503, "<html>busy for now</html>", "stall", "text/html"), false,
       "Couldn't refresh the sign-in (503 Service Unavailable)"},
      {"400 whose body is cut", unfinished(400, R"({"error":"invalid_grant"})", "cut"), true, nullptr},
      {"fractional lifetime", reply(200, R"({"access_token":"a","refresh_token":"r","expires_in":1.5})"), false,
       "The answer from Kavelo couldn't be read."},
      // Last, and twice: a request on a reused connection that is cut is sent again once.
      {"cut connection", Json::array({{{"kind", "cut"}}, {{"kind", "cut"}}}), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OauthCreds before = sign_in_with_tokens(10);
    std::size_t tool_requests_before = tool_requests().size();
    service.faults("token", c.token_reply);
    auto result = call_tool(*client, "get_account", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().signed_out, c.signed_out);
    if (c.message) {
      EXPECT_EQ(result.error().message, c.message);
    }
    if (!c.signed_out) {
      EXPECT_FALSE(result.error().message.empty());
    }
    EXPECT_EQ(tool_requests().size(), tool_requests_before) << "no tool request after a failed refresh";
    if (c.signed_out) {
      EXPECT_FALSE(client->creds().has_value());
      EXPECT_FALSE(store.peek(entry()).has_value());
    } else {
      EXPECT_EQ(client->creds(), Creds{before});
      EXPECT_EQ(store.peek(entry()), creds_to_stored(Creds{before}));
    }
  }
}

TEST_F(CallToolTest, RejectedAccessTokenIsRefreshedAndRetriedOnceWithANewId) {
  OauthCreds before = sign_in_with_tokens(3600);
  service.faults("mcp", reply(401, ""));
  auto result = call_tool(*client, "get_account", Json::object());
  ASSERT_TRUE(result.ok()) << api_error_text(result.error());
  Json sent = tool_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["id"].get<int>(), sent[0]["id"].get<int>() + 1);
  EXPECT_EQ(refreshes(), 1);
  EXPECT_NE(std::get<OauthCreds>(*client->creds()).access, before.access);
}

TEST_F(CallToolTest, SecondRejectionOrRejectedKeySignsOutButKeepsTheSignIn) {
  struct Case {
    const char* name;
    bool with_key;
    int rejections;
    std::size_t requests;
  };
  for (const Case c : {Case{"API key", true, 1, 1}, Case{"tokens rejected twice", false, 2, 2}}) {
    SCOPED_TRACE(c.name);
    if (c.with_key) {
      sign_in_with_key(service.api_key());
    } else {
      sign_in_with_tokens(3600);
    }
    std::size_t before = tool_requests().size();
    Json faults = Json::array();
    for (int i = 0; i < c.rejections; ++i) faults.push_back(reply(401, "")[0]);
    service.faults("mcp", faults);
    auto kept = client->creds();
    auto result = call_tool(*client, "get_account", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().signed_out);
    EXPECT_EQ(api_error_text(result.error()), "signed_out");
    EXPECT_EQ(tool_requests().size() - before, c.requests);
    ASSERT_TRUE(client->creds().has_value());
    if (c.with_key) {
      EXPECT_EQ(client->creds(), kept);
    }
    EXPECT_TRUE(store.peek(entry()).has_value()) << "a 401 never deletes the stored sign-in";
  }
}

TEST_F(CallToolTest, NoSignInSendsNothing) {
  auto result = call_tool(*client, "get_account", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().signed_out);
  EXPECT_TRUE(tool_requests().empty());
}

TEST_F(CallToolTest, TransportFailures) {
  int closed_port = [] {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0}, false);
    const int port = probe.local_endpoint().port();
    probe.close();  // nothing listens there now
    return port;
  }();
  struct Case {
    const char* name;
    std::shared_ptr<ApiClient> client;
    Json faults;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unreachable", make_client("https://127.0.0.1:" + std::to_string(closed_port), true), nullptr,
       "Can't reach 127.0.0.1. Check your internet connection."},
      {"untrusted certificate", make_client(service.base_url(), false), nullptr,
       "Can't reach 127.0.0.1. Check your internet connection."},
      {"time-out", make_client(service.base_url(), true, std::chrono::milliseconds(500)),
       Json::array({{{"kind", "delay"}, {"seconds", 5}}}), kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_credentials(*c.client, Creds{ApikeyCreds{service.api_key()}});
    if (!c.faults.is_null()) service.faults("mcp", c.faults);
    auto result = call_tool(*c.client, "get_account", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().signed_out);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST_F(CallToolTest, StatusesThatSayAllAreDecidedWhateverTheBodyDoes) {
  const std::string page = "<html><body>" + std::string(4000, '.') + "</body></html>";
  struct Case {
    const char* name;
    Json faults;
    bool signed_out;
  };
  const std::vector<Case> cases = {
      {"busy, body cut", unfinished(429, page, "cut", "text/html"), false},
      {"busy, body stalls", unfinished(429, page, "stall", "text/html"), false},
      {"key rejected, body stalls", unfinished(401, R"({"error":"invalid_token"})", "stall"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in_with_key(service.api_key());
    service.faults("mcp", c.faults);
    auto result = call_tool(*client, "get_account", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().signed_out, c.signed_out);
    EXPECT_EQ(result.error().message, c.signed_out ? "" : kBusy);
    EXPECT_EQ(client->creds(), Creds{ApikeyCreds{service.api_key()}});
  }
}

// Every failed status is decided on its headers: its body is read only up to
// the cap and for a short wait, and a body not wholly read is an unexpected
// answer, never the time-out. A successful reply is read whole.
TEST_F(CallToolTest, FailedStatusesAreDecidedAtTheHeadersWithTheirBodiesCapped) {
  // The whole request may take far longer than the wait for an error body,
  // so a body waited for to its end would give the time-out text.
  auto patient = make_client(service.base_url(), true, std::chrono::seconds(20), std::chrono::milliseconds(300));
  // A JSON-RPC error of exactly `size` bytes.
  auto rpc_error = [](std::size_t size) {
    const std::string head = R"({"error":{"message":"Try later."},"padding":")", tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
  };
  const std::string padding(2 * HTTP_ERROR_BODY_CAP, ' ');
  struct Case {
    const char* name;
    Json faults;
    Json value;           // expected result, or
    const char* message;  // expected failure text
  };
  const std::vector<Case> cases = {
      {"503 page that stalls", unfinished(503, "<html><body>Down for now</body></html>", "stall", "text/html"),
       nullptr, "Unexpected answer from Kavelo (503)"},
      {"500 JSON-RPC error that stalls", unfinished(500, rpc_error(200), "stall"), nullptr,
       "Unexpected answer from Kavelo (500)"},
      {"JSON-RPC error as long as the cap", reply(502, rpc_error(HTTP_ERROR_BODY_CAP)), nullptr, "Try later."},
      {"JSON-RPC error one byte past the cap", reply(502, rpc_error(HTTP_ERROR_BODY_CAP + 1)), nullptr,
       "Unexpected answer from Kavelo (502)"},
      {"success past the cap", reply(200, R"({"result":{"structuredContent":{"credits":250,"padding":")" + padding +
                                              R"("}}})"),
       250, nullptr},
  };
  store_credentials(*patient, Creds{ApikeyCreds{service.api_key()}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.faults("mcp", c.faults);
    expect_account_reply(call_tool(*patient, "get_account", Json::object()), c.value, c.message);
  }
}

TEST_F(CallToolTest, CutConnectionGivesTheClientsOwnDescription) {
  sign_in_with_key(service.api_key());
  service.faults("mcp", Json::array({{{"kind", "cut"}}}));
  auto result = call_tool(*client, "get_account", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().signed_out);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_EQ(result.error().message.find("Can't reach"), std::string::npos);
}

TEST_F(CallToolTest, CredentialWithControlCharactersIsNeverSent) {
  const std::vector<Creds> cases = {
      ApikeyCreds{"kvl_abc\r\nX-Injected: 1"},
      ApikeyCreds{"kvl_abc\x7f"},
      OauthCreds{"at_abc\nX-Injected: 1", "rt", kNow + 3600},
  };
  for (const auto& creds : cases) {
    store_credentials(*client, creds);
    auto result = call_tool(*client, "get_account", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().signed_out);
    EXPECT_FALSE(result.error().message.empty());
  }
  EXPECT_TRUE(tool_requests().empty());
}

TEST_F(CallToolTest, EightConcurrentCallsMakeOneRefresh) {
  sign_in_with_tokens(30);
  service.settings({{"token_delay", 0.3}});  // keeps the refresh open while the others arrive
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (call_tool(*client, "get_account", Json::object()).ok()) ++succeeded;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded.load(), 8);
  EXPECT_EQ(refreshes(), 1);
  Json sent = tool_requests();
  ASSERT_EQ(sent.size(), 8u);
  std::set<int> ids;
  for (const auto& r : sent) {
    EXPECT_EQ(r["auth"], "bearer");
    ids.insert(r["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), 8u);
}

TEST_F(CallToolTest, RefreshFinishingAfterTheSignInChangedNeverWritesItsTokensBack) {
  struct Case {
    const char* name;
    std::optional<Creds> changed_to;
  };
  const std::string other_key = service.new_api_key();
  for (const auto& c : {Case{"sign-out", std::nullopt}, Case{"new sign-in", Creds{ApikeyCreds{other_key}}}}) {
    SCOPED_TRACE(c.name);
    sign_in_with_tokens(10);
    service.faults("token", Json::array({{{"kind", "delay"}, {"seconds", 2}}}));
    std::optional<ApiResult<Json>> result;
    std::thread call([&] { result.emplace(call_tool(*client, "get_account", Json::object())); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service.state()["token_in_flight"] == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    store_credentials(*client, c.changed_to);
    call.join();
    EXPECT_EQ(client->creds(), c.changed_to);
    EXPECT_EQ(store.peek(entry()), c.changed_to ? std::optional(creds_to_stored(*c.changed_to)) : std::nullopt);
    ASSERT_TRUE(result.has_value());
    // The call goes on with whatever sign-in is in force.
    EXPECT_EQ(result->ok(), c.changed_to.has_value());
  }
}

}  // namespace
}  // namespace kavelo::api
