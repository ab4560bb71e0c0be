/*
 * Each Connection owns its own io_context and turns every asynchronous operation into a blocking
 * call by running that context until the operation's handler has run. The operation's outcome goes
 * into the shared error_ field, and the next call overwrites it. request_text builds the bytes,
 * send writes them and read parses one response from them. send_request chains these steps on a
 * fresh connection.
 */
#pragma once
// A small HTTP client for driving the link over loopback in tests: requests
// are written as raw text so a test controls every byte, and every wait is
// bounded.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
  int status = 0;  // 0: no reply
  std::string body;
  std::string content_type;
};

// Headers go out in the given order with no escaping, so CR or LF inside a value is sent as is.
// The Content-Length header comes from body.size(). Passing false lets a test send a body with no
// length. Example: "GET", "/v1/ping", no headers and an empty body give "GET /v1/ping
// HTTP/1.1\r\nContent-Length: 0\r\n\r\n".
inline std::string request_text(std::string_view method, std::string_view target, const Headers& headers,
                                std::string_view body, bool content_length = true) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  for (const auto& [k, v] : headers) out.append(k).append(": ").append(v).append("\r\n");
  if (content_length) out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n");
  out.append(body);
  return out;
}

class Connection {
 public:
  // Connects only to 127.0.0.1. A refused connection or a time-out leaves connected_ false.
  explicit Connection(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(120))
      : timeout_(timeout) {
    stream_.expires_after(timeout_);
    stream_.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                          [this](beast::error_code ec) { error_ = ec; });
    run();
    connected_ = !error_;
  }

  bool connected() const { return connected_; }

  // The view only has to outlive the call, because run() returns after the write handler has run.
  bool send(std::string_view bytes) {
    stream_.expires_after(timeout_);
    asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                      [this](beast::error_code ec, std::size_t) { error_ = ec; });
    run();
    return !error_;
  }

  // The next response (an interim 100 included), or status 0 when none came.
  HttpResult read() {
    http::response_parser<http::string_body> parser;
    // This lifts Beast's default body cap, so a large reply is read whole.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(timeout_);
    http::async_read(stream_, buffer_, parser, [this](beast::error_code ec, std::size_t) { error_ = ec; });
    run();
    HttpResult r;
    // If the header was parsed before an error, such as the peer closing mid-body, the partial
    // message is still returned with its status.
    if (error_ && !parser.is_header_done()) return r;
    const auto& msg = parser.get();
    r.status = static_cast<int>(msg.result_int());
    r.body = msg.body();
    // A reply without Content-Type gives an empty string.
    r.content_type = std::string(msg[http::field::content_type]);
    return r;
  }

  // True when the peer closed the connection within the time-out.
  bool closed_by_peer(std::chrono::milliseconds within) {
    char byte;
    stream_.expires_after(within);
    stream_.async_read_some(asio::buffer(&byte, 1), [this](beast::error_code ec, std::size_t) { error_ = ec; });
    run();
    // A time-out or an arriving byte counts as not closed.
    return error_ == asio::error::eof || error_ == asio::error::connection_reset;
  }

 private:
  // run() returns once it runs out of work and leaves the context stopped. Without restart(),
  // every later run() would return at once and no handler would be called.
  void run() {
    ioc_.restart();
    ioc_.run();
  }

  std::chrono::milliseconds timeout_;
  asio::io_context ioc_;
  beast::tcp_stream stream_{ioc_};
  // The buffer keeps bytes read past one response, so a final response that follows an interim 100
  // is not lost.
  beast::flat_buffer buffer_;
  beast::error_code error_;
  bool connected_ = false;
};

// One request on a fresh connection.
inline HttpResult send_request(std::uint16_t port, std::string_view method, std::string_view target,
                               Headers headers, std::string_view body = {}) {
  // Host goes first and Connection: close goes last, whatever the caller passed.
  headers.insert(headers.begin(), {"Host", "127.0.0.1:" + std::to_string(port)});
  headers.emplace_back("Connection", "close");
  Connection c(port);
  // A failed connect or write returns status 0.
  if (!c.connected() || !c.send(request_text(method, target, headers, body))) return {};
  return c.read();
}

}  // namespace kavelo::test
