#include "hub/link_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/thread_name.h"
#include "hub/exclusive_port.h"
#include "hub/link_routes.h"

namespace kavelo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kMaxBackoff{1000};

bool iequals(beast::string_view a, beast::string_view b) { return beast::iequals(a, b); }

}  // namespace

namespace {
class Session;
}  // namespace

struct LinkServer::Impl {
  explicit Impl(LinkLimits l) : limits(l) {}

  LinkLimits limits;
  std::uint16_t port = 0;
  std::atomic<std::size_t> connections{0};

  std::mutex requests_mutex;
  std::condition_variable requests_idle;
  std::size_t requests = 0;  // slots taken by requests between header and reply
  std::size_t threads = 0;   // request handlers still running

  std::shared_ptr<Link> link;  // set by run, released by stop
  RunBlocking run_blocking;    // set by run

  // Declared after everything the sessions touch, so the sessions that the
  // context still holds are destroyed first.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer backoff{ioc};
  std::chrono::milliseconds backoff_delay{0};
  std::thread thread;
  // Every connection accepted, touched only on the server's thread, so that
  // stopping can end their pending operations itself.
  std::vector<std::weak_ptr<Session>> sessions;

  bool try_take_request() {
    std::lock_guard lock(requests_mutex);
    if (requests >= limits.max_requests) return false;
    ++requests;
    return true;
  }
  void release_request() {
    std::lock_guard lock(requests_mutex);
    --requests;
  }
  void thread_started() {
    std::lock_guard lock(requests_mutex);
    ++threads;
  }
  // Gives back the request's slot; the thread touches nothing of the server
  // after this.
  void thread_done() {
    std::lock_guard lock(requests_mutex);
    --requests;
    --threads;
    requests_idle.notify_all();
  }

  void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(LinkServer::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    ++server_.connections;
  }
  ~Session() {
    if (holds_slot_) server_.release_request();
    --server_.connections;
  }

  void start() { read_header(); }

  void refuse_busy() { write(error_response("busy", 503), false); }

  // Ends whatever the connection waits for. Closing alone is not enough:
  // Wine never completes an overlapped read pending on a socket it closes, and
  // the I/O context's teardown then waits for it for ever.
  void abort() {
    beast::error_code ec;
    stream_.socket().cancel(ec);
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.header_limit));
    // The limit is set once the header has passed the token check; a refused
    // request must never be answered 413 for its announced length.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(server_.limits.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return close();  // idle, slow, malformed or gone: nothing worth answering
    const auto& msg = parser_->get();
    request_.method = std::string(msg.method_string());
    request_.target = std::string(msg.target());
    request_.headers.clear();
    bool expect_continue = false;
    for (const auto& field : msg) {
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      if (iequals(field.name_string(), "Expect") && iequals(field.value(), "100-continue")) expect_continue = true;
    }
    request_.body.clear();
    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    keep_alive_ = msg.keep_alive();

    if (auto refused = check_head(*server_.link, request_.target, request_.headers)) {
      return write(std::move(*refused), false);
    }
    if (!server_.try_take_request()) return refuse_busy();
    holds_slot_ = true;

    if (is_open_path(split_target(request_.target).path)) {
      // These routes never read a body; one sent anyway ends the connection.
      if (has_body) keep_alive_ = false;
      return dispatch();
    }
    if (parser_->content_length().value_or(0) > LINK_BODY_LIMIT) return body_too_large();
    parser_->body_limit(std::uint64_t{LINK_BODY_LIMIT});
    if (expect_continue && !parser_->is_done()) {
      stream_.expires_after(server_.limits.read_timeout);
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    if (parser_->is_done()) {
      request_.body = std::move(parser_->get().body());
      return dispatch();
    }
    // An idle limit per piece, so a large body on a slow but moving
    // connection still arrives.
    stream_.expires_after(server_.limits.read_timeout);
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->body_too_large();
      self->read_body();
    });
  }

  void body_too_large() {
    release_slot();
    write(error_response("body too large", 413), false);
  }

  void release_slot() {
    if (!holds_slot_) return;
    holds_slot_ = false;
    server_.release_request();
  }

  void dispatch() {
    // The slot now belongs to the request's handler.
    holds_slot_ = false;
    LinkServer::Impl* server = &server_;
    server_.thread_started();
    try {
      server_.run_blocking([self = shared_from_this(), link = server_.link, request = std::move(request_), server]() mutable {
        LinkReply reply;
        try {
          reply = handle_link_request(request, link);
        } catch (const std::exception& e) {
          log_line(std::string("link: request failed: ") + e.what());
          reply = error_response("internal error", 500);
        }
        request = {};
        link.reset();
        auto executor = self->stream_.get_executor();
        const bool keep_alive = self->keep_alive_;
        asio::post(executor, [self = std::move(self), reply = std::move(reply), keep_alive]() mutable {
          self->write(std::move(reply), keep_alive);
        });
        server->thread_done();
      });
    } catch (const std::exception& e) {
      log_line(std::string("link: no thread for a request: ") + e.what());
      server_.thread_done();
      write(error_response("busy", 503), false);
    }
  }

  void write(LinkReply reply, bool keep_alive) {
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    response_.emplace(static_cast<http::status>(reply.status), version);
    response_->set(http::field::content_type, reply.content_type);
    response_->body() = std::move(reply.body);
    response_->keep_alive(keep_alive);
    response_->prepare_payload();
    stream_.expires_after(server_.limits.read_timeout);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
      self->response_.reset();
      if (ec) return self->close();
      if (keep_alive) return self->read_header();
      self->linger();
    });
  }

  // Half-close and read what the peer still sends for a moment, so closing
  // with unread data does not reset the connection before the reply is read.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    scratch_.resize(64 * 1024);
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  LinkServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  LinkRequest request_;
  bool keep_alive_ = false;
  bool holds_slot_ = false;
  std::vector<char> scratch_;
  std::size_t drained_ = 0;
};

}  // namespace

void LinkServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Too many open files or a connection aborted before it was taken:
      // wait a little and go on; the server never stops over it.
      if (backoff_delay.count() == 0) log_line("link: accepting a connection failed: " + ec.message());
      backoff_delay = std::min(std::max(backoff_delay * 2, std::chrono::milliseconds(10)), kMaxBackoff);
      backoff.expires_after(backoff_delay);
      backoff.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    backoff_delay = std::chrono::milliseconds(0);
    auto session = std::make_shared<Session>(*this, std::move(socket));
    std::erase_if(sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    sessions.push_back(session);
    if (connections.load() > limits.max_connections) {
      session->refuse_busy();
    } else {
      session->start();
    }
    accept();
  });
}

LinkServer::LinkServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LinkServer::~LinkServer() { stop(); }

Result<std::shared_ptr<LinkServer>> LinkServer::bind(std::uint16_t first, std::uint16_t last, LinkLimits limits) {
  auto impl = std::make_unique<Impl>(limits);
  // First port 0 asks the system for any free port (tests).
  const std::uint32_t stop = first == 0 ? 0 : last;
  for (std::uint32_t port = first; port <= stop; ++port) {
    beast::error_code ec;
    tcp::acceptor& a = impl->acceptor;
    a.open(tcp::v4(), ec);
    if (!ec) hold_port_alone(a, ec);
    if (!ec) a.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)), ec);
    if (!ec) a.listen(128, ec);
    tcp::endpoint bound;
    if (!ec) bound = a.local_endpoint(ec);
    if (!ec) {
      impl->port = bound.port();
      return std::shared_ptr<LinkServer>(new LinkServer(std::move(impl)));
    }
    beast::error_code ignored;
    a.close(ignored);
  }
  return make_error(std::string(NO_FREE_PORT_TEXT));
}

std::uint16_t LinkServer::port() const { return impl_->port; }

Status LinkServer::run(std::shared_ptr<Link> link, RunBlocking run_blocking) {
  Impl& s = *impl_;
  s.link = std::move(link);
  s.run_blocking = std::move(run_blocking);
  s.accept();
  try {
    s.thread = std::thread([&s] {
      name_this_thread("kavelo-hub");
      for (;;) {
        try {
          s.ioc.run();
          return;
        } catch (const std::exception& e) {
          log_line(std::string("link: server error: ") + e.what());
        }
      }
    });
  } catch (const std::system_error& e) {
    s.link.reset();
    return make_error(e.what());
  }
  return {};
}

void LinkServer::stop() {
  Impl& s = *impl_;
  if (!s.thread.joinable()) {
    s.link.reset();
    return;
  }
  // The listening socket is closed on the server's own thread, and stopping
  // waits for that: an accept still pending when the I/O context is torn down
  // leaves Windows' completion port with an operation that never completes.
  auto stop_accepting = [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.backoff.cancel();
    for (auto& weak : s.sessions) {
      if (auto session = weak.lock()) session->abort();
    }
    s.sessions.clear();
  };
  if (s.thread.get_id() == std::this_thread::get_id()) {
    stop_accepting();
  } else {
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    asio::post(s.ioc, [stop_accepting, closed] {
      stop_accepting();
      closed->set_value();
    });
    // Bounded only in case the server's thread has already ended.
    done.wait_for(std::chrono::seconds(5));
  }
  {
    std::unique_lock lock(s.requests_mutex);
    s.requests_idle.wait(lock, [&] { return s.threads == 0; });
  }
  s.ioc.stop();
  if (s.thread.get_id() == std::this_thread::get_id()) {
    s.thread.detach();
  } else {
    s.thread.join();
  }
  s.link.reset();
}

}  // namespace kavelo
