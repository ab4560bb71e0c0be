#pragma once
// The page bridge without a web view: the pages' addresses, what a page's
// message asks for, the window-operation allow-list, and the messages and
// scripts that carry replies and events back. Each window shell hands the
// texts its web view delivers to handle_bridge_message and performs what
// comes back through BridgeHost.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/window_shell.h"
#include "shell/asset_server.h"

namespace kavelo {

inline constexpr std::string_view PAGE_ORIGIN = "kavelo://app";
inline constexpr std::string_view ASSET_PREFIX = "asset://localhost/";

// True for an address of the program's own pages: "kavelo://app/" and below.
bool is_own_page(std::string_view uri);

// The address of an embedded page with its query: "kavelo://app/index.html?view=minibar".
std::string page_uri(std::string_view page);

// Answers one request under the page scheme or the asset scheme; anything
// else is refused.
AssetResponse serve_shell_request(std::string_view uri, const EmbeddedFiles& files,
                                  const std::filesystem::path& captures_dir);

// The response's headers as one "Name: value" line each, CRLF-separated.
std::string response_header_lines(const AssetResponse& response);

// Native-to-page messages and the script that delivers one.
std::string reply_message(std::string_view id_text, const Result<std::string>& result);
// Empty when `payload_json` is not JSON: such an event is not sent.
std::string event_message(std::string_view event, std::string_view payload_json);
std::string receive_script(std::string_view message);

// How a page hands a text to the native side of its web view.
enum class PageTransport {
  WebKitMessageHandler,  // window.webkit.messageHandlers.kavelo (WebKitGTK)
  ChromeWebView,         // window.chrome.webview (WebView2)
};

// The script each web view runs before any page script: it defines the page's
// one way to the native side, window.__KAVELO_IPC__.postMessage(text), over
// `transport`, and nothing where the page has no such transport. The native
// side still checks, per message, that the sending page is one of ours.
std::string bridge_script(PageTransport transport);

// The window operations each window's page may use, by window label.
using WindowOpAllowList = std::map<std::string, std::set<std::string>>;

// What the bridge needs of the shell it runs in. `send` delivers a message to
// the page of one window (on whatever thread the shell chooses); `window_op`
// runs an allowed operation on the caller's window after its reply was sent;
// `emit` sends an event to every page.
struct BridgeHost {
  std::function<void(const std::string& label, std::string message)> send;
  std::function<void(const std::string& label, const std::string& op)> window_op;
  std::function<void(std::string_view event, std::string payload_json)> emit;
  std::function<platform::CommandHandler()> command_handler;
};

enum class BridgeOutcome {
  Handled,  // answered, or given to a command that answers later
  Foreign,  // the sending page is not one of ours: dropped unread
  Ignored,  // not a message of the bridge (no id or kind): dropped
};

// One message `text` from the page at `sender_uri` in the window `label`.
BridgeOutcome handle_bridge_message(const BridgeHost& host, const WindowOpAllowList& allowed,
                                    const std::string& label, std::string_view sender_uri, std::string_view text);

}  // namespace kavelo
