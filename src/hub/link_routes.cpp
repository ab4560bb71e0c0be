/*
 * Answers every request the link server receives: handle_link_request checks the Host header and
 * the token, then routes ping, the sign-in callback and the POST paths hello, capture and fail.
 * Hello marks the connector live and hands it the jobs queued under its app:pid key. A capture
 * upload feeds its job's waiter or, without one, on_connector_capture, and fail ends a job's wait
 * with an error. The callback matches the redirect's state against the pending sign-in and sends
 * the code or error through its channel.
 */
#include "hub/link_routes.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <openssl/crypto.h>

#include "base/app_kind.h"
#include "base/utf8.h"
#include "hub/hello.h"

namespace kavelo {
namespace {

using json = nlohmann::json;

constexpr std::string_view kPingPath = "/v1/ping";
constexpr std::string_view kCallbackPath = "/callback";
constexpr std::string_view kConnectorFailedText = "The connector couldn't capture the view.";
constexpr std::string_view kCancelledText = "Sign-in was cancelled.";

std::string app_key_from_id(std::string_view id) { return std::string(app_kind_key(app_kind_from_id(id))); }

// Compares byte by byte, folding only A to Z, so strings of different lengths never match and
// non-ASCII bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || iequals_ascii(name, "localhost");
}

// A key that is present but empty counts as absent.
std::optional<std::string> non_empty(const QueryMap& query, const std::string& key) {
  auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

LinkReply ok_response() { return json_response(json{{"ok", true}}, 200); }

LinkReply page_response(std::string page) {
  return LinkReply{200, std::string(HTML_CONTENT_TYPE), std::move(page)};
}

}  // namespace

// error_handler_t::replace writes invalid UTF-8 in strings as replacement characters instead of
// throwing.
LinkReply json_response(const json& value, unsigned status) {
  // nlohmann's objects are ordered maps, so keys come out in ascending byte order.
  return LinkReply{status, std::string(JSON_CONTENT_TYPE), value.dump(-1, ' ', false, json::error_handler_t::replace)};
}

LinkReply error_response(std::string_view error, unsigned status) {
  return json_response(json{{"error", error}}, status);
}

bool is_open_path(std::string_view path) { return path == kPingPath || path == kCallbackPath; }

// CRYPTO_memcmp takes the same time wherever the first difference lies; only the length check,
// done first, can end early.
bool token_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<LinkReply> check_head(const Link& link, std::string_view target, const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    // Every Host header given must pass, but a request with no Host header gets past this step.
    if (iequals_ascii(name, "Host") && !host_allowed(value, link.port)) {
      return error_response("forbidden", 403);
    }
  }
  // Ping and the callback need no token; every other path, known or not, does, so an unknown path
  // without a token gets 401 rather than 404.
  if (is_open_path(split_target(target).path)) return std::nullopt;
  bool token_ok = false;
  for (const auto& [name, value] : headers) {
    // Every header is compared, so the time taken says nothing about which one matched.
    if (iequals_ascii(name, LINK_TOKEN_HEADER) && token_equal(value, link.token)) token_ok = true;
  }
  if (!token_ok) return error_response("bad token", 401);
  return std::nullopt;
}

LinkReply handle_link_request(const LinkRequest& request, const std::shared_ptr<Link>& link) {
  const SplitTarget target = split_target(request.target);
  const QueryMap query = decode_query(target.query);
  if (auto refused = check_head(*link, request.target, request.headers)) return std::move(*refused);
  // Ping and the callback match by path alone, whatever the method.
  if (target.path == kPingPath) return json_response(json{{"app", "kavelo"}, {"version", KAVELO_VERSION}}, 200);
  if (target.path == kCallbackPath) return handle_callback(*link, query);
  // Checked after the open paths, so it limits hello, capture, fail and unknown paths only; a body
  // of exactly LINK_BODY_LIMIT bytes passes.
  if (request.body.size() > LINK_BODY_LIMIT) return error_response("body too large", 413);
  if (request.method == "POST") {
    if (target.path == "/v1/hello") return handle_hello(*link, request.body);
    if (target.path == "/v1/capture") return handle_capture_upload(*link, query, request.body);
    if (target.path == "/v1/fail") return handle_fail(*link, query, request.body);
  }
  return error_response("not found", 404);
}

LinkReply handle_hello(Link& link, std::string_view body) {
  auto hello = read_hello(body);
  if (!hello) return error_response("bad hello", 400);
  const std::string app = app_key_from_id(hello->app);
  const std::string key = connector_key(app, hello->pid);
  {
    std::lock_guard lock(link.live_mutex);
    // A repeated hello from the same app and pid replaces the entry and refreshes lastSeen; a
    // missing version is stored as the empty string.
    link.live.insert_or_assign(key, LiveConnector{app, hello->pid, hello->version.value_or(std::string()),
                                                  std::move(hello->hostVersion), std::move(hello->document),
                                                  std::move(hello->view), std::chrono::steady_clock::now()});
  }
  std::deque<ConnectorJob> jobs;
  {
    std::lock_guard lock(link.queues_mutex);
    // The swap takes the whole queue and leaves it empty, so each queued job is handed out in one
    // hello reply only, in queued order.
    if (auto it = link.queues.find(key); it != link.queues.end()) jobs.swap(it->second);
  }
  // frame_spec is called after both locks are released.
  json frame = link.frame_spec ? link.frame_spec() : json::object();
  json job_list = json::array();
  for (const auto& job : jobs) job_list.push_back(connector_job_json(job));
  return json_response(json{{"frame", std::move(frame)}, {"jobs", std::move(job_list)}, {"ok", true}}, 200);
}

// Accepts an optional leading plus and base-10 digits only, answering 0 for anything else or for
// values above 4294967295; "+42" gives 42, and "-1" or "42x" give 0.
std::uint32_t parse_upload_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

LinkReply handle_capture_upload(Link& link, const QueryMap& query, std::string body) {
  if (body.empty()) return error_response("empty image", 400);
  SavedView view;
  view.image = std::move(body);
  {
    auto it = query.find("app");
    // A missing app parameter is mapped as if it were "other".
    view.app = app_key_from_id(it == query.end() ? std::string_view("other") : std::string_view(it->second));
  }
  if (auto it = query.find("pid"); it != query.end()) view.pid = parse_upload_pid(it->second);
  view.view = non_empty(query, "view");
  view.document = non_empty(query, "doc");
  // Without a last parameter, the upload ends its job; when one is given only "1" counts, so
  // last=0 or last=true keeps the job waiting.
  const bool last = [&] {
    auto it = query.find("last");
    return it == query.end() || it->second == "1";
  }();

  if (auto job = non_empty(query, "job")) {
    std::lock_guard lock(link.waiters_mutex);
    // An unknown or finished job id falls through to the unrequested-capture path below instead of
    // being refused.
    if (auto it = link.waiters.find(*job); it != link.waiters.end()) {
      it->second.received.push_back(std::move(view));
      if (last) {
        JobWaiter waiter = std::move(it->second);
        link.waiters.erase(it);
        // The capture job may have stopped waiting; its views are then dropped.
        (void)waiter.sender.send(ConnectorReply(std::move(waiter.received)));
      }
      return ok_response();
    }
  }
  // No job waits for this image: a capture the user started in the modelling
  // program. Decoding happens outside the waiters lock, and an image that
  // gives no source is refused rather than announced as an empty capture.
  if (!link.on_connector_capture) return ok_response();
  std::vector<SavedView> views;
  views.push_back(std::move(view));
  if (link.on_connector_capture(std::move(views)) == 0) return error_response("unreadable image", 400);
  return ok_response();
}

LinkReply handle_fail(Link& link, const QueryMap& query, std::string_view body) {
  // A fail without a job, or for a job no longer waited on, is still answered ok.
  if (auto job = non_empty(query, "job")) {
    std::optional<JobWaiter> waiter;
    {
      std::lock_guard lock(link.waiters_mutex);
      if (auto it = link.waiters.find(*job); it != link.waiters.end()) {
        waiter = std::move(it->second);
        link.waiters.erase(it);
      }
    }
    if (waiter) {
      // Unicode white space too: a reason of only no-break or ideographic spaces says nothing.
      std::string reason(trim_white_space(to_valid_utf8(body)));
      if (reason.empty()) reason = kConnectorFailedText;
      (void)waiter->sender.send(ConnectorReply(make_error(std::move(reason))));
    }
  }
  return ok_response();
}

// Builds the status page shown in the browser: colour and mark fill the large symbol and message
// fills the paragraph below it.
std::string callback_page(std::string_view colour, std::string_view mark, std::string_view message) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>Kavelo</title>"
      "<body style=\"background:#121110;color:#EDE7DD;font:16px system-ui;display:grid;place-items:center;"
      "height:100vh;margin:0\"><div style=\"text-align:center\"><div style=\"font-size:40px;color:";
  page += colour;
  page += "\">";
  page += mark;
  page += "</div><p>";
  page += message;
  page += "</p></div>";
  return page;
}

LinkReply handle_callback(Link& link, const QueryMap& query) {
  // The state is compared under the lock and the pending sign-in is taken only
  // on a match, so a foreign redirect never holds it while the genuine one
  // arrives.
  std::optional<PendingSignIn> pending;
  {
    std::lock_guard lock(link.pending_mutex);
    if (!link.pending) {
      return page_response(
          callback_page("#C29A62", "!", "This sign-in link has expired. Start again from Kavelo."));
    }
    auto state = query.find("state");
    if (state == query.end() || !token_equal(state->second, link.pending->state)) {
      return page_response(callback_page("#C29A62", "!", "This sign-in didn't come from this copy of Kavelo."));
    }
    pending.swap(link.pending);
  }
  // A code parameter, even an empty one, means success; otherwise error_description is preferred
  // over error, and kCancelledText is used when neither is present.
  if (auto code = query.find("code"); code != query.end()) {
    (void)pending->sender.send(SignInOutcome(code->second));
    return page_response(callback_page(
        "#3FB5A6", "\xE2\x9C\x93", "You're signed in to Kavelo for Windows. You can close this tab."));
  }
  std::string reason(kCancelledText);
  if (auto it = query.find("error_description"); it != query.end()) {
    reason = it->second;
  } else if (auto err = query.find("error"); err != query.end()) {
    reason = err->second;
  }
  (void)pending->sender.send(SignInOutcome(make_error(std::move(reason))));
  return page_response(callback_page("#C29A62", "!", "Sign-in was cancelled. You can close this tab."));
}

}  // namespace kavelo
