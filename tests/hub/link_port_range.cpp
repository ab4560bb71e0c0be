// The program's own port range, held by other sockets. Runs alone against the
// range (it is locked for this test in CTest).
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

#include "app/runtime.h"
#include "hub/link.h"

namespace kavelo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Another program's listener: plain, no address or port sharing.
std::unique_ptr<tcp::acceptor> occupy(asio::io_context& ioc, std::uint16_t port) {
  auto a = std::make_unique<tcp::acceptor>(ioc);
  boost::system::error_code ec;
  a->open(tcp::v4(), ec);
  if (!ec) a->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  if (!ec) a->listen(16, ec);
  if (ec) return nullptr;
  return a;
}

// Other programs on the machine may hold ports of the range too; a port held
// by anyone counts as taken.
// The default port range, requests handled on `runtime`.
LinkConfig config_on(Runtime& runtime) {
  LinkConfig config;
  config.run_blocking = [&runtime](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); };
  return config;
}

TEST(LinkPortRange, FirstFreePortAfterATakenOne) {
  Runtime runtime;
  asio::io_context ioc;
  auto ours = occupy(ioc, LINK_FIRST_PORT);  // none when someone else already holds it
  auto link = start_link(config_on(runtime));
  ASSERT_TRUE(link.ok()) << link.error_text();
  const std::uint16_t port = (*link)->port;
  stop_link(**link);
  EXPECT_GT(port, LINK_FIRST_PORT);
  EXPECT_LE(port, LINK_LAST_PORT);
  // Every port before the chosen one was taken: the link took the first free one.
  for (std::uint16_t p = LINK_FIRST_PORT + 1; p < port; ++p) EXPECT_FALSE(occupy(ioc, p)) << p;
}

TEST(LinkPortRange, AllPortsTakenFailsTheStart) {
  Runtime runtime;
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::acceptor>> taken;
  for (std::uint32_t p = LINK_FIRST_PORT; p <= LINK_LAST_PORT; ++p) {
    taken.push_back(occupy(ioc, static_cast<std::uint16_t>(p)));
  }
  auto link = start_link(config_on(runtime));
  if (link.ok()) stop_link(**link);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error_text(), "No free local port for the Kavelo link");
}

}  // namespace
}  // namespace kavelo
