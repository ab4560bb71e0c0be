#pragma once
// The local link: a small HTTP/1.1 server on 127.0.0.1 that the connector
// plug-ins inside the modelling programs and the browser's sign-in redirect
// talk to, and the shared state behind it.
//
// Lock order where locks nest: waiters, then settings, then sources, then the
// tracker, then live. The queues table and the pending slot are never held
// together with another lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/set_once.h"
#include "hub/one_shot.h"

namespace kavelo {

inline constexpr std::uint16_t LINK_FIRST_PORT = 47816;
inline constexpr std::uint16_t LINK_LAST_PORT = 47839;
inline constexpr std::size_t LINK_BODY_LIMIT = 62'914'560;  // 60 MiB; one byte more is refused
inline constexpr std::size_t LINK_TOKEN_BYTES = 24;         // 48 hexadecimal characters
inline constexpr std::int64_t LIVE_CONNECTOR_SECONDS = 5;
inline constexpr std::string_view LINK_TOKEN_HEADER = "X-Kavelo-Token";

inline constexpr std::string_view LINK_NOT_RUNNING_TEXT = "The local Kavelo link isn't running.";
inline constexpr std::string_view NO_FREE_PORT_TEXT = "No free local port for the Kavelo link";
inline constexpr std::string_view CONNECTOR_TIMEOUT_TEXT = "The connector didn't answer in time.";

// A connector's last hello. Key in the live and queues tables: app key, ':',
// process id in decimal.
struct LiveConnector {
  std::string app;  // app key
  std::uint32_t pid = 0;
  std::string version;  // empty when the hello had none
  std::optional<std::string> hostVersion;
  std::optional<std::string> document;
  std::optional<std::string> view;
  std::chrono::steady_clock::time_point lastSeen{};  // never written out
};

// {"app","pid","version","hostVersion","document","view"} in that order,
// absent values as null.
nlohmann::ordered_json live_connector_json(const LiveConnector& c);

// True while the whole seconds since the last hello are at most five.
bool is_live(const LiveConnector& c, std::chrono::steady_clock::time_point now);

std::string connector_key(std::string_view app, std::uint32_t pid);

// A capture request queued for a connector.
struct ConnectorJob {
  std::string id;    // version-4 UUID, lower-case, hyphenated
  std::string kind;  // "capture" or "views"
  std::string aspect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool hideGrid = true;
};

// The job as handed out in a hello reply, keys in ascending order.
nlohmann::json connector_job_json(const ConnectorJob& job);

// One image a connector uploaded.
struct SavedView {
  std::string image;  // the encoded file as it arrived
  std::string app;    // app key
  std::optional<std::string> view;
  std::optional<std::string> document;
  std::uint32_t pid = 0;
};

// The views of a job in arrival order, or the reason it failed.
using ConnectorReply = Result<std::vector<SavedView>>;

struct JobWaiter {
  OneShotSender<ConnectorReply> sender;
  std::vector<SavedView> received;
};

// The authorization code, or the error text the redirect carried.
using SignInOutcome = Result<std::string>;

struct PendingSignIn {
  std::string state;
  OneShotSender<SignInOutcome> sender;
};

class LinkServer;  // hub/link_server.h

struct Link {
  std::string token;
  // The frame description sent with every hello reply.
  std::function<nlohmann::json()> frame_spec;
  // Turns images that arrived without a waiting job into sources; answers how
  // many sources it made (none: nothing was emitted and nothing shown).
  std::function<std::size_t(std::vector<SavedView>)> on_connector_capture;

  std::mutex live_mutex;
  std::map<std::string, LiveConnector> live;

  std::mutex queues_mutex;
  std::map<std::string, std::deque<ConnectorJob>> queues;

  std::mutex waiters_mutex;
  std::map<std::string, JobWaiter> waiters;

  std::mutex pending_mutex;
  std::optional<PendingSignIn> pending;

  std::uint16_t port = 0;

  // The running server; reset by stop_link.
  std::shared_ptr<LinkServer> server;
};

// Bounds on what one peer can hold of the server. The defaults are the
// program's; tests may lower them.
struct LinkLimits {
  std::size_t max_connections = 512;   // open sockets; over it: 503 and close
  std::size_t max_requests = 64;       // requests being handled at once; over it: 503
  std::size_t header_limit = 16 * 1024;
  std::chrono::milliseconds header_timeout{10'000};  // whole header, also the keep-alive idle time
  std::chrono::milliseconds read_timeout{30'000};    // between two pieces of a body, and for a reply
};

// Runs one request's handler off the server's thread, on a thread that may
// block for the handler's whole length (the program's blocking pool); never
// inline.
using RunBlocking = std::function<void(std::function<void()>)>;

struct LinkConfig {
  // The first port that binds wins; a first port of 0 lets the system choose.
  std::uint16_t first_port = LINK_FIRST_PORT;
  std::uint16_t last_port = LINK_LAST_PORT;
  std::function<nlohmann::json()> frame_spec;
  std::function<std::size_t(std::vector<SavedView>)> on_connector_capture;
  // Where to write hub.json; none writes no file.
  std::optional<std::filesystem::path> hub_file;
  LinkLimits limits;
  RunBlocking run_blocking;  // required
};

// Binds the first free port of the range on 127.0.0.1, draws the token,
// writes hub.json and starts serving. Fails with NO_FREE_PORT_TEXT when no
// port of the range can be bound, and without config.run_blocking.
Result<std::shared_ptr<Link>> start_link(LinkConfig config);

// Stops serving and waits for the requests in flight (for tests and the
// harness; the program's link serves until the process ends).
void stop_link(Link& link);

// The running link, or LINK_NOT_RUNNING_TEXT.
Result<std::shared_ptr<Link>> require_link(const SetOnce<Link>& slot);

// --- The capture job's side -------------------------------------------------

// pid not 0: the live connector under app:pid. pid 0: the live connector of
// that app seen most recently. A copy, or nothing.
std::optional<LiveConnector> find_live_connector(Link& link, std::string_view app, std::uint32_t pid);

// Registers a waiter for `job`, queues the job for `connector` and waits up to
// `timeout`. Answers the connector's views, the views received so far when
// time ran out, or an error text (the connector's reason, or
// CONNECTOR_TIMEOUT_TEXT). The job and its waiter are gone from the link when
// this returns.
ConnectorReply run_connector_job(Link& link, const LiveConnector& connector, ConnectorJob job,
                                 std::chrono::steady_clock::duration timeout);

// --- The browser sign-in's side ----------------------------------------------

// Puts a new pending sign-in for `state` into the slot, dropping an older one
// (whose waiter then ends), and returns the receiving end: the code or the
// redirect's error text.
OneShotReceiver<SignInOutcome> begin_sign_in(Link& link, std::string state);

}  // namespace kavelo
