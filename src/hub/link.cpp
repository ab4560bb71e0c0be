/*
 * Starts and stops the link and drives capture jobs and browser sign-ins. State is shared with the
 * request handlers through the Link's tables, each under its own mutex: live connectors,
 * per-connector job queues, job waiters keyed by job id and the single pending sign-in. A job
 * reaches its connector through the queue that the connector's next hello drains, and the views
 * come back through the waiter's one-shot channel.
 */
#include "hub/link.h"

#include <array>
#include <fstream>
#include <system_error>

#include "base/log.h"
#include "base/random_bytes.h"
#include "hub/hub_file.h"
#include "hub/link_server.h"

namespace kavelo {
namespace {

// Each random byte becomes two lower-case hex digits, high nibble first, so 24 bytes give 48
// characters and 0xA7 gives "a7"; there is no token when the random source fails.
std::optional<std::string> new_token() {
  std::array<std::uint8_t, LINK_TOKEN_BYTES> bytes{};
  if (!fill_random(bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

}  // namespace

nlohmann::ordered_json live_connector_json(const LiveConnector& c) {
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  nlohmann::ordered_json j;
  j["app"] = c.app;
  j["pid"] = c.pid;
  j["version"] = c.version;
  j["hostVersion"] = opt(c.hostVersion);
  j["document"] = opt(c.document);
  j["view"] = opt(c.view);
  return j;
}

bool is_live(const LiveConnector& c, std::chrono::steady_clock::time_point now) {
  // Whole seconds truncate, so a connector last seen 5.9 s ago still counts (5 ≤ 5) and one seen
  // 6.0 s ago does not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - c.lastSeen).count() <= LIVE_CONNECTOR_SECONDS;
}

std::string connector_key(std::string_view app, std::uint32_t pid) {
  std::string key(app);
  key += ':';
  key += std::to_string(pid);
  return key;
}

nlohmann::json connector_job_json(const ConnectorJob& job) {
  return nlohmann::json{{"aspect", job.aspect}, {"height", job.height}, {"hideGrid", job.hideGrid},
                        {"id", job.id},         {"kind", job.kind},     {"width", job.width}};
}

Result<std::shared_ptr<Link>> start_link(LinkConfig config) {
  if (!config.run_blocking) return make_error("The link has nowhere to run its requests.");
  auto server = LinkServer::bind(config.first_port, config.last_port, config.limits);
  if (!server) return server.error();
  auto token = new_token();
  if (!token) return make_error("The random number generator failed.");

  auto link = std::make_shared<Link>();
  link->token = std::move(*token);
  link->frame_spec = std::move(config.frame_spec);
  link->on_connector_capture = std::move(config.on_connector_capture);
  link->port = (*server)->port();

  // hub.json is written before serving starts, and a failed write is only logged; the link still
  // starts.
  if (config.hub_file) {
    if (auto written = write_hub_file(*config.hub_file, *link); !written) {
      log_line("link: hub.json was not written: " + written.error_text());
    }
  }
  // If run fails, the error is returned and the new link is dropped; link->server is set only
  // after run succeeds.
  if (auto running = (*server)->run(link, std::move(config.run_blocking)); !running) return running.error();
  link->server = std::move(*server);
  return link;
}

void stop_link(Link& link) {
  // Moving the pointer out empties link.server first, so a second stop_link finds nothing and does
  // nothing.
  if (auto server = std::move(link.server)) server->stop();
}

Result<std::shared_ptr<Link>> require_link(const SetOnce<Link>& slot) {
  if (auto link = slot.get()) return link;
  return make_error(std::string(LINK_NOT_RUNNING_TEXT));
}

std::optional<LiveConnector> find_live_connector(Link& link, std::string_view app, std::uint32_t pid) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(link.live_mutex);
  // A nonzero pid is an exact lookup. With pid 0, every live entry of the app is scanned and the
  // newest lastSeen is kept; the >= lets the later entry in key order win a tie.
  if (pid != 0) {
    auto it = link.live.find(connector_key(app, pid));
    if (it != link.live.end() && is_live(it->second, now)) return it->second;
    return std::nullopt;
  }
  const LiveConnector* best = nullptr;
  for (const auto& [key, c] : link.live) {
    if (c.app != app || !is_live(c, now)) continue;
    if (!best || c.lastSeen >= best->lastSeen) best = &c;
  }
  if (!best) return std::nullopt;
  return *best;
}

ConnectorReply run_connector_job(Link& link, const LiveConnector& connector, ConnectorJob job,
                                 std::chrono::steady_clock::duration timeout) {
  const std::string id = job.id;
  const std::string queue_key = connector_key(connector.app, connector.pid);
  auto [sender, receiver] = one_shot_channel<ConnectorReply>();
  {
    // The waiter exists before the job is visible, so no connector can answer
    // a job that nobody waits for.
    std::lock_guard lock(link.waiters_mutex);
    link.waiters.insert_or_assign(id, JobWaiter{std::move(sender), {}});
  }
  {
    std::lock_guard lock(link.queues_mutex);
    link.queues[queue_key].push_back(std::move(job));
  }
  // After the wait, the job is removed from the queue whatever the outcome, so a connector whose
  // hello comes later cannot pick it up.
  std::optional<ConnectorReply> reply = receiver.wait_until(std::chrono::steady_clock::now() + timeout);
  {
    std::lock_guard lock(link.queues_mutex);
    if (auto it = link.queues.find(queue_key); it != link.queues.end()) {
      std::erase_if(it->second, [&](const ConnectorJob& j) { return j.id == id; });
    }
  }
  // Without a reply, the waiter is taken out under its lock so neither upload nor fail can still
  // find it; views it had already gathered become the answer.
  if (!reply) {
    std::optional<JobWaiter> waiter;
    {
      std::lock_guard lock(link.waiters_mutex);
      if (auto it = link.waiters.find(id); it != link.waiters.end()) {
        waiter = std::move(it->second);
        link.waiters.erase(it);
      }
    }
    // A reply may have been sent between the end of the wait and the removal.
    if (auto late = receiver.wait_until(std::chrono::steady_clock::now())) {
      reply = std::move(late);
    } else if (waiter && !waiter->received.empty()) {
      reply.emplace(std::move(waiter->received));
    } else {
      reply.emplace(make_error(std::string(CONNECTOR_TIMEOUT_TEXT)));
    }
  }
  receiver.close();
  return std::move(*reply);
}

OneShotReceiver<SignInOutcome> begin_sign_in(Link& link, std::string state) {
  auto [sender, receiver] = one_shot_channel<SignInOutcome>();
  OneShotSender<SignInOutcome> older;
  {
    std::lock_guard lock(link.pending_mutex);
    if (link.pending) older = std::move(link.pending->sender);
    link.pending.emplace(PendingSignIn{std::move(state), std::move(sender)});
  }
  // The older sender is dropped here, outside the lock, which ends its
  // sign-in's wait.
  return std::move(receiver);
}

}  // namespace kavelo
