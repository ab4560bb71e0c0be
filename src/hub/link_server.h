#pragma once
// The link's HTTP/1.1 transport: accepts on an already bound and listening
// loopback socket, reads each request's header, lets the router refuse it
// before any body is read, sends "100 Continue" only then, reads the body
// through the limit, and hands the whole request to the blocking pool it is
// given. Idle, header and read time-outs and caps on open connections and
// requests in flight bound what one peer can hold.
#include <cstdint>
#include <memory>

#include "hub/link.h"

namespace kavelo {

class LinkServer {
 public:
  // Binds the first port of first..last that 127.0.0.1 lets us have and
  // listens on it; NO_FREE_PORT_TEXT when none.
  static Result<std::shared_ptr<LinkServer>> bind(std::uint16_t first, std::uint16_t last, LinkLimits limits);

  std::uint16_t port() const;

  // Starts the server thread serving `link`, whose requests are handled
  // through `run_blocking`; the operating system's text when no thread can
  // be started.
  Status run(std::shared_ptr<Link> link, RunBlocking run_blocking);

  // Stops accepting, waits for requests being handled, ends the thread and
  // releases the link.
  void stop();

  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  struct Impl;

 private:
  explicit LinkServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavelo
