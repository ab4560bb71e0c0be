// What a page's message can put in front of native code: whole bridge
// messages, arbitrary argument objects for every command's reader, asset
// addresses, shortcut texts. Readers must answer with a value or an error
// text, never crash; every answer the bridge sends must be JSON; and an asset
// request must never be served from outside the captures folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_args.h"
#include "app/hotkey.h"
#include "base/path_utf8.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "sources/data_dir.h"

namespace {

const std::filesystem::path& captures() {
  static const std::filesystem::path dir = [] {
    static const auto top =
        std::filesystem::temp_directory_path() / ("kavelo-bridge-fuzz-" + std::to_string(::getpid()));
    auto d = top / "captures";
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(top, ec);
    });
    std::ofstream(d / "a.jpg") << "A";
    std::ofstream(d.parent_path() / "secret.txt") << "S";
    std::error_code ec;
    std::filesystem::create_symlink(d.parent_path() / "secret.txt", d / "link.jpg", ec);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  auto args = nlohmann::json::parse(text, nullptr, false);
  if (!args.is_discarded()) {
    kavelo::CommandArgs a("fuzz", args);
    for (const char* key : {"id", "hwnd", "rect", "patch", "kind", "imageId"}) {
      (void)a.text(key);
      (void)a.optional_text(key);
      (void)a.optional_integer(key);
      (void)a.any(key);
      (void)a.four_numbers(key);
    }
  }

  (void)kavelo::parse_hotkey(text);

  // The message as the bridge receives it, with a handler that answers at once.
  kavelo::BridgeHost host;
  host.send = [](const std::string&, std::string message) {
    if (!nlohmann::json::accept(message)) __builtin_trap();
  };
  host.window_op = [](const std::string&, const std::string&) {};
  host.emit = [](std::string_view, std::string payload) {
    if (!nlohmann::json::accept(payload)) __builtin_trap();
  };
  host.command_handler = [] {
    return kavelo::platform::CommandHandler(
        [](kavelo::platform::CommandRequest request, kavelo::platform::CommandResponder respond) {
          respond(kavelo::Result<std::string>(request.args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
          return true;
        });
  };
  const kavelo::WindowOpAllowList allowed = {{"main", {"close", "emit"}}};
  (void)kavelo::handle_bridge_message(host, allowed, "main", "kavelo://app/index.html", text);

  // The folder's name holds the process id, which no stored input can know:
  // a leading '@' stands for the folder above the captures.
  const std::string address =
      text.starts_with('@') ? kavelo::path_to_utf8(captures().parent_path()) + text.substr(1) : text;
  auto root = std::filesystem::canonical(captures());
  auto r = kavelo::serve_capture_file(captures(), address);
  if (r.status == 200) {
    auto path = kavelo::percent_decode(address.substr(0, address.find_first_of("?#")));
    std::error_code ec;
    if (!path || !kavelo::path_is_within(std::filesystem::canonical(*path, ec), root)) __builtin_trap();
  }
  return 0;
}
