// Feeds arbitrary bytes to the readers of what the service and the credential
// store hand back: the tool reply, the token reply and the stored sign-in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/api_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = kavelo::to_valid_utf8(bytes);
  auto reply = kavelo::api::read_tool_reply(200, text);
  if (reply.ok()) (void)kavelo::dump_json(reply.value());
  (void)kavelo::api::parse_token_response(text);
  if (auto creds = kavelo::api::creds_from_stored(text)) {
    // What was read writes back to an equal value.
    if (kavelo::api::creds_from_stored(kavelo::api::creds_to_stored(*creds)) != creds) __builtin_trap();
  }
  return 0;
}
