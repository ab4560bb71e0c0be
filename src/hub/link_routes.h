#pragma once
// The link's request router and route handlers. Transport-free: the server
// hands over a request whose body it has already read (or left unread for the
// two open routes) and sends back what these answer.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/link.h"
#include "hub/query.h"

namespace kavelo {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct LinkRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;
  std::string body;
};

struct LinkReply {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json";
inline constexpr std::string_view HTML_CONTENT_TYPE = "text/html; charset=utf-8";

// Compact JSON, keys in ascending order.
LinkReply json_response(const nlohmann::json& value, unsigned status);
LinkReply error_response(std::string_view error, unsigned status);

// Ping and the sign-in redirect need no token and read no body.
bool is_open_path(std::string_view path);

// Byte-for-byte equality that takes the same time wherever the texts differ.
bool token_equal(std::string_view a, std::string_view b);

// What the header alone decides before any body is read: 403 for a Host that
// is not this link (DNS rebinding), 401 without the token on a route that
// needs it. Nothing when the request may go on.
std::optional<LinkReply> check_head(const Link& link, std::string_view target, const HeaderList& headers);

// The whole request, its body read through the limit.
LinkReply handle_link_request(const LinkRequest& request, const std::shared_ptr<Link>& link);

LinkReply handle_hello(Link& link, std::string_view body);
LinkReply handle_capture_upload(Link& link, const QueryMap& query, std::string body);
LinkReply handle_fail(Link& link, const QueryMap& query, std::string_view body);
LinkReply handle_callback(Link& link, const QueryMap& query);

// The sign-in page of one of the four cases.
std::string callback_page(std::string_view colour, std::string_view mark, std::string_view message);

// `pid` of an upload: decimal, an optional leading '+', nothing else, within
// 32 bits; 0 otherwise.
std::uint32_t parse_upload_pid(std::string_view text);

}  // namespace kavelo
