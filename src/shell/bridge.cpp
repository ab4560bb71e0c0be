#include "shell/bridge.h"

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavelo {

namespace {

using json = nlohmann::json;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string json_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

AssetResponse refuse(int status, std::string text) { return AssetResponse{status, "text/plain", std::move(text), ""}; }

}  // namespace

bool is_own_page(std::string_view uri) {
  return starts_with(uri, PAGE_ORIGIN) && uri.size() > PAGE_ORIGIN.size() && uri[PAGE_ORIGIN.size()] == '/';
}

std::string page_uri(std::string_view page) { return std::string(PAGE_ORIGIN) + "/" + std::string(page); }

AssetResponse serve_shell_request(std::string_view uri, const EmbeddedFiles& files,
                                  const std::filesystem::path& captures_dir) {
  if (is_own_page(uri)) {
    std::string_view path = uri.substr(PAGE_ORIGIN.size());
    path = path.substr(0, path.find_first_of("?#"));
    auto decoded = percent_decode(path);
    return decoded ? serve_page_file(files, *decoded) : refuse(400, "Bad request");
  }
  if (starts_with(uri, ASSET_PREFIX)) return serve_capture_file(captures_dir, uri.substr(ASSET_PREFIX.size()));
  if (starts_with(uri, "kavelo:")) return refuse(404, "Not found");
  return refuse(403, "Forbidden");
}

std::string response_header_lines(const AssetResponse& r) {
  std::string lines = "Content-Type: " + r.mime;
  if (!r.csp.empty()) lines += "\r\nContent-Security-Policy: " + r.csp;
  lines += "\r\nCache-Control: no-store";
  return lines;
}

std::string reply_message(std::string_view id_text, const Result<std::string>& r) {
  if (r.ok() && json::accept(*r)) {
    return fmt::format(R"({{"kind":"reply","id":{},"ok":true,"value":{}}})", id_text, *r);
  }
  std::string text = r.ok() ? "Kavelo sent an answer the page cannot read." : r.error_text();
  return fmt::format(R"({{"kind":"reply","id":{},"ok":false,"error":{}}})", id_text, json_text(text));
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  if (!json::accept(payload_json)) return {};
  return fmt::format(R"({{"kind":"event","event":{},"payload":{}}})", json_text(std::string(event)), payload_json);
}

std::string receive_script(std::string_view message) {
  return fmt::format("window.__KAVELO_IPC_RECEIVE__&&window.__KAVELO_IPC_RECEIVE__({});", message);
}

std::string bridge_script(PageTransport transport) {
  const bool webkit = transport == PageTransport::WebKitMessageHandler;
  const char* object = webkit
                           ? "window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavelo"
                           : "window.chrome && window.chrome.webview";
  // WebKit's handler answers each message through the promise postMessage
  // returns: the reply text, handed to the page's receiver like a reply that
  // came as a script. Nothing else resolves it, so nothing else is passed on.
  const char* answer = webkit ? R"JS(
  var deliver = function (reply) {
    if (typeof reply !== 'string' || !window.__KAVELO_IPC_RECEIVE__) return;
    var message;
    try {
      message = JSON.parse(reply);
    } catch (e) {
      return;
    }
    window.__KAVELO_IPC_RECEIVE__(message);
  };
  var post = function (text) {
    var answered = transport.postMessage(String(text));
    if (answered && typeof answered.then === 'function') answered.then(deliver, function () {});
  };)JS"
                              : R"JS(
  var post = function (text) {
    transport.postMessage(String(text));
  };)JS";
  return fmt::format(R"JS(
(function () {{
  var transport = {};
  if (!transport || window.__KAVELO_IPC__) return;{}
  Object.defineProperty(window, '__KAVELO_IPC__', {{
    value: Object.freeze({{ postMessage: post }}),
    writable: false,
    configurable: false
  }});
}})();
)JS",
                     object, answer);
}

BridgeOutcome handle_bridge_message(const BridgeHost& host, const WindowOpAllowList& allowed,
                                    const std::string& label, std::string_view sender_uri, std::string_view text) {
  if (!is_own_page(sender_uri)) return BridgeOutcome::Foreign;
  json m = json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return BridgeOutcome::Ignored;
  auto id = m.find("id");
  auto kind = m.find("kind");
  if (id == m.end() || !id->is_number_integer() || kind == m.end() || !kind->is_string()) {
    return BridgeOutcome::Ignored;
  }
  const std::string id_text = id->dump();
  auto send_reply = [&](const Result<std::string>& r) { host.send(label, reply_message(id_text, r)); };

  if (*kind == "call") {
    auto cmd = m.find("cmd");
    if (cmd == m.end() || !cmd->is_string()) {
      send_reply(make_error("Command not found"));
      return BridgeOutcome::Handled;
    }
    auto args = m.find("args");
    platform::CommandRequest request{label, cmd->get<std::string>(),
                                     args == m.end() ? json::object() : std::move(*args)};
    std::string name = request.name;
    // A command answers once; a second answer is dropped.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    platform::CommandResponder respond = [send = host.send, label, id_text, answered](Result<std::string> r) {
      if (answered->exchange(true)) return;
      send(label, reply_message(id_text, r));
    };
    platform::CommandHandler handler = host.command_handler ? host.command_handler() : platform::CommandHandler();
    bool handled = handler && handler(std::move(request), respond);
    if (!handled) respond(make_error(fmt::format("Command {} not found", name)));
    return BridgeOutcome::Handled;
  }

  auto is_allowed = [&](const std::string& op) {
    auto it = allowed.find(label);
    return it != allowed.end() && it->second.count(op) > 0;
  };
  if (*kind == "window") {
    auto op = m.find("op");
    std::string name = op != m.end() && op->is_string() ? op->get<std::string>() : std::string();
    if (!is_allowed(name)) {
      send_reply(make_error(fmt::format("window.{} is not allowed for the window {}", name, label)));
      return BridgeOutcome::Handled;
    }
    send_reply(std::string("null"));
    host.window_op(label, name);  // may close the window
    return BridgeOutcome::Handled;
  }
  if (*kind == "emit") {
    auto event = m.find("event");
    if (!is_allowed("emit") || event == m.end() || !event->is_string()) {
      send_reply(make_error("event.emit is not allowed"));
      return BridgeOutcome::Handled;
    }
    auto payload = m.find("payload");
    host.emit(event->get<std::string>(), payload == m.end() ? "null" : json_text(*payload));
    send_reply(std::string("null"));
    return BridgeOutcome::Handled;
  }
  return BridgeOutcome::Ignored;
}

}  // namespace kavelo
