// The browser sign-in through the dispatcher: the real link on a private
// port, the local rendering service over loopback HTTPS, and a stand-in for
// the user's browser that loads the authorize page the program opened,
// submits its form and follows the redirect back to the link.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <regex>

#include "api/command_fixture.h"
#include "app/program_services.h"
#include "app/commands/sign_in.h"
#include "hub/link.h"
#include "hub/link_client.h"
#include "hub/link_routes.h"
#include "hub/query.h"
#include "backends/fake/window_shell_fake.h"
#include "platform/url_opener.h"

namespace kavelo::testing {
namespace {

using namespace std::chrono_literals;

// Records the addresses the program opens; can fail as a broken opener does.
class BrowserOpener : public platform::UrlOpener {
 public:
  // When failure holds a text, the open is refused with exactly that text and nothing is recorded,
  // so count() and wait_opened see no new address. Otherwise the address is appended and every
  // waiter is woken.
  Status open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (failure) return make_error(*failure);
    opened_.push_back(url);
    changed_.notify_all();
    return {};
  }

  // The n-th address opened (from 1), waited for; empty when none came.
  std::string wait_opened(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate ends the wait as soon as the n-th address is there. The 30-second bound keeps
    // a sign-in that never opens the browser from hanging the test.
    changed_.wait_for(lock, 30s, [&] { return opened_.size() >= n; });
    // Checked again because wait_for also returns on time-out. n counts from 1, so the third
    // address opened is opened_[2].
    return opened_.size() >= n ? opened_[n - 1] : std::string();
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return opened_.size();
  }

  // A case sets this to make every later open fail with this text; reset() brings back recording.
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
};

// Reverses the page's HTML escaping of hidden field values. &amp; is undone last so that a doubly
// escaped text decodes only once: "&amp;lt;" contains no "&lt;" for the earlier passes and only
// becomes "&lt;" in the last one.
std::string html_unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // Each replacement is a single character, so resuming at at + 1 never rescans it: "&amp;amp;"
    // becomes "&amp;", not "&".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::strlen(from), to);
    }
  }
  return text;
}

// The name=value pairs of a query text, in order, decoded.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  // Unlike a QueryMap, this keeps the order of the pairs and any repeated names, which the
  // authorize address check needs. A piece that doesn't decode to exactly one entry is dropped,
  // and the seven-pair count then catches the gap.
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const QueryMap one = decode_query(pair);
    if (one.size() == 1) out.emplace_back(*one.begin());
    // With no further '&', the rest was the last piece and the loop ends. A trailing '&' leaves an
    // empty view, which ends it too, so "a=1&" gives one pair.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return out;
}

std::string replace_state(const std::string& location, const std::string& new_state) {
  // Rewrites every "state=" run up to the next '&', keeping the code and the other pairs as the
  // service sent them.
  return std::regex_replace(location, std::regex("state=[^&]*"), "state=" + new_state);
}

class BrowserSignInTest : public ServiceCommandTest {
 protected:
  // The fake shell needs a "main" window because the end-to-end case checks that a finished
  // sign-in shows, focuses and restores it.
  void SetUp() override {
    state_.platform.urls = &browser_;
    state_.platform.shell = &shell_;
    platform::WindowConfig main;
    main.label = "main";
    ASSERT_TRUE(shell_.create_window(main));
    // The link is started for real, and its port is read from link_->port wherever a callback
    // address is built.
    auto started = start_link(state_, 0, 0);
    ASSERT_TRUE(started) << started.error_text();
    link_ = *started;
    // Without this, the sign-in command fails with "The local Kavelo link isn't running.", as the
    // last case shows with a bare state.
    state_.link.set(link_);
  }
  void TearDown() override {
    // link_ stays null when SetUp stopped at a failed assertion before the link started.
    if (link_) stop_link(*link_);
  }

  // A command started through the dispatcher; its reply is waited for later.
  std::future<Result<std::string>> start(const std::string& name) {
    // Shared so that the reply callback, which may run after start() has returned, keeps the
    // promise alive.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatch_command(state_, {"main", name, Json::object()},
                                 [promise](Result<std::string> r) { promise->set_value(std::move(r)); }));
    return future;
  }

  static Result<std::string> reply_of(std::future<Result<std::string>>& future) {
    // Bounded so that a command that never replies fails the case with "no answer" instead of
    // blocking. get() may be called only once, so each future is read once.
    if (future.wait_for(60s) != std::future_status::ready) return make_error("no answer");
    return future.get();
  }

  // What the user's browser does with the authorize address: load the page,
  // press one of its buttons, and answer the redirect's Location.
  std::string authorize(const std::string& url, const std::string& decision = "allow") {
    api::HttpRequest page;
    page.url = url;
    auto loaded = service_.http().send(page);
    EXPECT_TRUE(loaded.ok() && loaded.value().status == 200) << url;
    if (!loaded.ok()) return {};
    std::vector<std::pair<std::string, std::string>> form;
    // Matches only inputs written in exactly this attribute order and quoting. Every hidden field
    // is carried back, so the service gets back the values it rendered.
    static const std::regex hidden(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
    const std::string& html = loaded.value().body;
    for (std::sregex_iterator it(html.begin(), html.end(), hidden), end; it != end; ++it) {
      form.emplace_back(html_unescape((*it)[1]), html_unescape((*it)[2]));
    }
    // decision goes last; "deny" is the case expected to end with access_denied.
    form.emplace_back("decision", decision);
    api::HttpRequest submit;
    submit.method = "POST";
    // The form is posted to the fixed authorize path rather than to the loaded address, so the
    // query reaches the service only through the hidden fields.
    submit.url = service_.base_url() + "/oauth/authorize";
    submit.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    submit.body = api::form_encode(form);
    auto sent = service_.http().send(submit);
    EXPECT_TRUE(sent.ok() && sent.value().status == 302);
    // Returns the Location header on success and an empty text otherwise, which follow() then
    // reports as a wrong callback address.
    return sent.ok() ? sent.value().header("location") : std::string();
  }

  // Requests the redirect's address on the link; answers the page it shows.
  std::string follow(const std::string& location) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(link_->port);
    // Only the origin guards the request below, so an address with the right origin but another
    // path is still requested after this check fails.
    EXPECT_TRUE(location.starts_with(origin + "/callback?")) << location;
    if (!location.starts_with(origin)) return {};
    // Sent as plain HTTP to the link itself, with path and query only. The returned body is what
    // the tests compare with the callback pages.
    return test::send_request(link_->port, "GET", location.substr(origin.size()), {}).body;
  }

  std::vector<std::string> auth_events() const { return event_payloads("auth-changed"); }

  BrowserOpener browser_;
  fake_backend::FakeWindowShell shell_;
  std::shared_ptr<Link> link_;
};

// Whole page bodies are compared, so any change to the colour, mark or wording of a callback page
// must be made here too.
const std::string kSignedInPage =
    callback_page("#3FB5A6", "\xE2\x9C\x93", "You're signed in to Kavelo for Windows. You can close this tab.");
const std::string kForeignPage =
    callback_page("#C29A62", "!", "This sign-in didn't come from this copy of Kavelo.");

TEST_F(BrowserSignInTest, SignsInEndToEndAndLaterCallsUseTheNewToken) {
  // The window is minimised and hidden first, so the final window check shows that the sign-in
  // brought it back rather than finding it already shown.
  shell_.minimize("main");
  ASSERT_TRUE(shell_.hide("main"));
  auto reply = start("sign_in");
  const std::string url = browser_.wait_opened(1);
  ASSERT_TRUE(url.starts_with(service_.base_url() + "/oauth/authorize?")) << url;

  // The seven pairs in order; the redirect address is percent-encoded.
  const std::string query = url.substr(url.find('?') + 1);
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(link_->port) + "/callback";
  EXPECT_NE(query.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos) << query;
  const auto pairs = query_pairs(query);
  ASSERT_EQ(pairs.size(), 7u) << query;
  const std::vector<std::string> names = {"response_type", "client_id", "redirect_uri", "code_challenge",
                                          "code_challenge_method", "scope", "state"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(pairs[i].first, names[i]);
  EXPECT_EQ(pairs[0].second, "code");
  EXPECT_EQ(pairs[1].second, state_.api->oauth_client_id());
  EXPECT_EQ(pairs[2].second, redirect_uri);
  // 43 characters of the base64url alphabet is the length of an unpadded SHA-256 digest, which is
  // what the S256 method gives.
  EXPECT_TRUE(std::regex_match(pairs[3].second, std::regex("[A-Za-z0-9_-]{43}"))) << pairs[3].second;
  EXPECT_EQ(pairs[4].second, "S256");
  EXPECT_EQ(pairs[5].second, "kavelo");
  EXPECT_TRUE(std::regex_match(pairs[6].second, std::regex("[A-Za-z0-9_-]{24}"))) << pairs[6].second;

  // The service checks the verifier against the challenge before it grants.
  EXPECT_EQ(follow(authorize(url)), kSignedInPage);
  // The command replies only after the link has taken the callback, with a JSON null on success.
  auto result = reply_of(reply);
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(*result, "null");

  // The grant replaced the empty credentials with OAuth ones whose expiry lies ahead, and the same
  // value was stored.
  const auto creds = state_.api->creds();
  ASSERT_TRUE(creds && std::holds_alternative<api::OauthCreds>(*creds));
  const auto& oauth = std::get<api::OauthCreds>(*creds);
  EXPECT_FALSE(oauth.access.empty());
  EXPECT_FALSE(oauth.refresh.empty());
  EXPECT_GT(oauth.expires_at, api::unix_now());
  EXPECT_EQ(stored(), api::creds_to_stored(*creds));
  EXPECT_EQ(auth_events(), std::vector<std::string>{"true"});
  const auto window = shell_.window("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible && window->focused && !window->minimized);

  // A later command reaches the service with the new token; credits being a number shows the
  // account call was served.
  auto account = call("account");
  ASSERT_TRUE(account.ok()) << account.error_text();
  EXPECT_TRUE(parse_json(*account).value()["credits"].is_number());
}

TEST_F(BrowserSignInTest, ForeignStateLeavesTheSignInWaiting) {
  auto reply = start("sign_in");
  // The service's redirect is kept but not followed yet, so the same genuine code can be replayed
  // under altered states.
  const std::string location = authorize(browser_.wait_opened(1));
  // The genuine code under a forged state, then no state at all.
  EXPECT_EQ(follow(replace_state(location, "forged")), kForeignPage);
  // "&?state=" also removes the separator in front, leaving an address with no state pair at all.
  EXPECT_EQ(follow(std::regex_replace(location, std::regex("&?state=[^&]*"), "")), kForeignPage);
  // With a zero wait, this checks that the two rejected callbacks neither finished nor failed the
  // waiting command.
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  // The untouched address still succeeds afterwards, so a rejected callback does not use up the
  // pending sign-in.
  EXPECT_EQ(follow(location), kSignedInPage);
  auto result = reply_of(reply);
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(auth_events(), std::vector<std::string>{"true"});
}

TEST_F(BrowserSignInTest, SecondSignInEndsTheFirstAndOnlyItsStateCounts) {
  auto first = start("sign_in");
  const std::string first_url = browser_.wait_opened(1);
  auto second = start("sign_in");
  const std::string second_url = browser_.wait_opened(2);

  // Starting a second sign-in ends the first with the time-out text instead of leaving it waiting.
  auto ended = reply_of(first);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error_text(), "Sign-in timed out. Try again.");

  // The first address's state no longer counts, even though the service still grants a code for
  // it.
  EXPECT_EQ(follow(authorize(first_url)), kForeignPage);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(follow(authorize(second_url)), kSignedInPage);
  auto result = reply_of(second);
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(auth_events(), std::vector<std::string>{"true"});
}

TEST_F(BrowserSignInTest, FailuresAfterTheBrowserKeepTheSignInThatWasInForce) {
  // API-key credentials are put in force first, so each failing case can be checked to leave them,
  // and their stored form, unchanged.
  const std::string key = service_.new_api_key();
  const api::Creds before{api::ApikeyCreds{key}};
  api::store_credentials(*state_.api, before);
  const auto stored_before = stored();

  struct Case {
    const char* name;
    std::string decision;
    Json token_fault;  // null: the service answers the exchange itself
    std::string error;
  };
  // A token-endpoint fault that answers at once with this status, body and content type.
  const auto refusal = [](int status, std::string body, std::string type = "application/json") {
    return Json{{"kind", "reply"}, {"status", status}, {"body", body}, {"content_type", type}};
  };
  // A fault that sends the status and part of the body, then does what then names: "cut" or
  // "stall".
  const auto unfinished = [](int status, std::string body, const char* then) {
    return Json{{"kind", "unfinished"}, {"status", status}, {"body", body}, {"then", then}};
  };
  const std::string kRefusal = R"({"error":"invalid_grant","error_description":"This sign-in was refused."})";
  // An empty description comes through as an empty error text, while a page body or a non-text
  // description falls back to "Sign-in failed".
  const std::vector<Case> cases = {
      {"denied in the browser", "deny", Json(), "access_denied"},
      {"refused with a description", "allow",
       refusal(400, R"({"error":"invalid_grant","error_description":"This sign-in was refused."})"),
       "This sign-in was refused."},
      {"refused with an empty description", "allow", refusal(401, R"({"error_description":""})"), ""},
      {"refused with a page", "allow", refusal(400, "<html>Bad</html>", "text/html"), "Sign-in failed"},
      {"refused with a non-text description", "allow", refusal(400, R"({"error_description":7})"),
       "Sign-in failed"},
      {"accepted with an unreadable body", "allow", refusal(200, R"({"access_token":"a"})"),
       "The answer from Kavelo couldn't be read."},
      // Half the description comes, then the connection is cut or goes quiet.
      {"refused, the description cut short", "allow", unfinished(400, kRefusal, "cut"), "Sign-in failed"},
      {"refused, the description stalls", "allow", unfinished(400, kRefusal, "stall"), "Sign-in failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.token_fault.is_null()) service_.faults("token", Json::array({c.token_fault}));
    // Addresses from earlier cases stay recorded, so each case waits for the one after the current
    // count.
    const std::size_t opened = browser_.count();
    auto reply = start("sign_in");
    // The page the link shows is not checked here; only the command's failure and the unchanged
    // credentials are.
    follow(authorize(browser_.wait_opened(opened + 1), c.decision));
    auto result = reply_of(reply);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), c.error);
    EXPECT_EQ(state_.api->creds(), before);
    EXPECT_EQ(stored(), stored_before);
  }
  // No case, the denial included, emits auth-changed.
  EXPECT_TRUE(auth_events().empty());
}

TEST_F(BrowserSignInTest, EndsWithoutTheBrowserWhenItCannotWait) {
  // The opener's own text.
  browser_.failure = "Couldn't open the browser: no handler";
  // Called directly rather than through the dispatcher, so the opener's text becomes the command's
  // error unchanged.
  auto failed = sign_in(state_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_text(), "Couldn't open the browser: no handler");

  // A browser tab closed without finishing: the wait runs out.
  browser_.failure.reset();
  // A 50 ms wait with nobody answering in the browser ends with the same time-out text as a
  // replaced sign-in.
  auto timed_out = sign_in(state_, 50ms);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error_text(), "Sign-in timed out. Try again.");
  // The refused open was never recorded, so the single address comes from this attempt.
  EXPECT_EQ(browser_.count(), 1u);

  // No link yet.
  AppState bare;
  bare.api = state_.api;
  bare.platform.urls = &browser_;
  auto no_link = sign_in(bare);
  ASSERT_FALSE(no_link.ok());
  EXPECT_EQ(no_link.error_text(), "The local Kavelo link isn't running.");
  EXPECT_EQ(browser_.count(), 1u);

  // None of the three attempts set credentials or emitted an event.
  EXPECT_FALSE(state_.api->creds());
  EXPECT_TRUE(auth_events().empty());
}

}  // namespace
}  // namespace kavelo::testing
