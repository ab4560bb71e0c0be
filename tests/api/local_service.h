#pragma once
// Starts the local rendering service (tools/service/render_service.py) on a
// free loopback port for one test, and speaks its test-control routes. A
// Windows test program (under Wine) can't start the build machine's Python:
// there tests/api/service_launcher.py starts each service, asked over
// loopback, and stops it when the connection closes.
#if defined(_WIN32)
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <cstdlib>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/http_client.h"
#include "api/json_util.h"
#include "support/test_paths.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace kavelo::test_support {

class LocalService {
 public:
  LocalService() {
    const std::string line = start();
    auto ready = parse_json(line);
    if (!ready || !ready->is_object()) {
      stop();
      throw std::runtime_error("the local service did not start: " + line);
    }
    base_url_ = (*ready)["base_url"].get<std::string>();
    ca_file_ = (*ready)["ca_file"].get<std::string>();
    api_key_ = (*ready)["api_key"].get<std::string>();
    control_token_ = (*ready)["control_token"].get<std::string>();
    api::HttpClientOptions options;
    options.extra_ca_file = ca_file_;
    options.extra_ca_origin = base_url_;
    options.request_timeout = std::chrono::seconds(30);
    auto http = api::HttpClient::create(options);
    if (!http.ok()) throw std::runtime_error(http.error_text());
    control_ = std::move(http).value();
  }
  ~LocalService() { stop(); }
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  const std::string& base_url() const { return base_url_; }
  const std::string& ca_file() const { return ca_file_; }
  const std::string& api_key() const { return api_key_; }

  // Queues faults for the next requests on a route ("mcp", "token", "revoke", "files").
  void faults(const std::string& route, const Json& faults) {
    control("/_test/faults", Json{{"route", route}, {"faults", faults}});
  }
  void settings(const Json& values) { control("/_test/settings", values); }
  // Tokens of a fresh grant, as if the browser sign-in had just finished.
  Json grant() { return control("/_test/grant", Json::object()); }
  // The address of another server of the same routes on `host` (a loopback
  // address) at a port of its own, whose certificate for `host` is signed by
  // this service's authority.
  std::string stranger(const std::string& host) {
    return control("/_test/stranger", Json{{"host", host}})["base_url"].get<std::string>();
  }
  std::string new_api_key() { return control("/_test/api_key", Json::object())["key"].get<std::string>(); }
  Json state() {
    api::HttpRequest request;
    request.url = base_url_ + "/_test/state";
    request.headers = {{"X-Test-Control", control_token_}};
    return checked(control_->send(request));
  }
  api::HttpClient& http() { return *control_; }

 private:
  Json control(const std::string& path, const Json& body) {
    api::HttpRequest request;
    request.method = "POST";
    request.url = base_url_ + path;
    request.headers = {{"X-Test-Control", control_token_}, {"Content-Type", "application/json"}};
    request.body = dump_json(body);
    return checked(control_->send(request));
  }

  static Json checked(const api::HttpResult& result) {
    if (!result.ok()) throw std::runtime_error("control request failed: " + result.error().description);
    if (result.value().status != 200) throw std::runtime_error("control request refused");
    return parse_json(result.value().body).value_or(Json());
  }

#if defined(_WIN32)
  // The service's ready line, from the launcher named in the environment.
  std::string start() {
    const char* at = std::getenv("KAVELO_TEST_SERVICE_LAUNCHER");
    if (at == nullptr) throw std::runtime_error("no service launcher (run under tests/api/service_launcher.py)");
    const std::string address(at);
    const auto colon = address.rfind(':');
    namespace asio = boost::asio;
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(socket_, resolver.resolve(address.substr(0, colon), address.substr(colon + 1)));
    std::string line;
    asio::read_until(socket_, asio::dynamic_buffer(line), '\n');
    return line.substr(0, line.find('\n'));
  }

  void stop() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
#else
  std::string start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = (kavelo::testing::source_dir() / "tools" / "service" / "render_service.py").string();
    const char* argv[] = {"python3", script.c_str(), "--quiet", nullptr};
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("could not start python3");
    }
    std::string line = read_line(out[0], std::chrono::seconds(30));
    close(out[0]);
    return line;
  }

  static std::string read_line(int fd, std::chrono::seconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
#endif
  std::string base_url_, ca_file_, api_key_, control_token_;
  std::unique_ptr<api::HttpClient> control_;
};

}  // namespace kavelo::test_support
