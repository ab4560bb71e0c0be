#pragma once
// The HTTPS client of the service client: libcurl with one connection pool
// per client, https only (redirects included), peer and host checks always
// on. Safe for concurrent use: each request runs on its caller's thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kavelo::api {

inline constexpr const char* USER_AGENT = "KaveloWindows/2.0.1";
inline constexpr std::chrono::milliseconds HTTP_CONNECT_TIMEOUT{15'000};
inline constexpr std::chrono::milliseconds HTTP_REQUEST_TIMEOUT{150'000};

// How long the part of an error body that is wanted may take once the
// headers are in.
inline constexpr std::chrono::milliseconds HTTP_ERROR_BODY_WAIT{5'000};
// The most of an error body kept when it is read for its text.
inline constexpr std::size_t HTTP_ERROR_BODY_CAP = 64 * 1024;

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = HTTP_CONNECT_TIMEOUT;
  std::chrono::milliseconds request_timeout = HTTP_REQUEST_TIMEOUT;
  std::chrono::milliseconds error_body_wait = HTTP_ERROR_BODY_WAIT;
  // A PEM file of certificate authorities trusted in addition to the system's
  // (the local development service's own authority); empty for none. They
  // vouch only for connections to `extra_ca_origin` ("https://host:port"),
  // redirects included: every other host is checked against the system's
  // authorities alone.
  std::string extra_ca_file;
  std::string extra_ca_origin;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // an empty value leaves the header out
  std::string body;  // sent when the method is POST
  // Requests that carry a credential never follow a redirect.
  bool follow_redirects = false;
  // Decides on a status as soon as the final response's headers are in: for
  // a status it answers a number for, at most that many bytes of the body are
  // read (0: none), for at most the client's error_body_wait; a body that is
  // longer, cut or stalled then still gives the status, with `complete` false.
  // Nothing, or no function: the whole body is read.
  std::function<std::optional<std::size_t>(long status)> error_body_limit;
};

// An error_body_limit for requests whose status outside 200..299 says all.
std::optional<std::size_t> skip_error_body(long status);
// An error_body_limit for requests that read a status outside 200..299 for
// its words: at most HTTP_ERROR_BODY_CAP bytes of its body.
std::optional<std::size_t> cap_error_body(long status);

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  bool complete = true;  // false: only part of the body was read (see error_body_limit)
  std::string header(std::string_view name) const;
};

// A request that did not produce a status: no connection, a TLS failure, a
// time-out, an unusable address or header, or a body cut short.
struct HttpError {
  enum class Kind { Timeout, Connect, Other };
  Kind kind = Kind::Other;
  std::string description;  // the client's own words; never holds a secret
};

using HttpResult = Result<HttpResponse, HttpError>;

class HttpClient {
 public:
  // Fails only when libcurl cannot be set up.
  static Result<std::unique_ptr<HttpClient>> create(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult send(const HttpRequest& request);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when the text may stand in a header value: no control characters.
bool valid_header_value(std::string_view value);

// "503 Service Unavailable"; "599 <unknown status code>" without a standard phrase.
std::string status_text(long status);

// application/x-www-form-urlencoded body of the pairs, in the order given.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace kavelo::api
