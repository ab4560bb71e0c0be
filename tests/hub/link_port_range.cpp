// The program's own port range, held by other sockets. Runs alone against the
// range (it is locked for this test in CTest).
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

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

TEST(LinkPortRange, FirstFreePortAfterATakenOne) {
  asio::io_context ioc;
  auto taken = occupy(ioc, LINK_FIRST_PORT);
  ASSERT_TRUE(taken) << "47816 is in use by something else on this machine";
  auto link = start_link(LinkConfig{});
  ASSERT_TRUE(link.ok()) << link.error_text();
  EXPECT_EQ((*link)->port, LINK_FIRST_PORT + 1);
  stop_link(**link);
}

TEST(LinkPortRange, AllPortsTakenFailsTheStart) {
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::acceptor>> taken;
  for (std::uint32_t p = LINK_FIRST_PORT; p <= LINK_LAST_PORT; ++p) {
    taken.push_back(occupy(ioc, static_cast<std::uint16_t>(p)));
    ASSERT_TRUE(taken.back()) << p << " is in use by something else on this machine";
  }
  auto link = start_link(LinkConfig{});
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error_text(), "No free local port for the Kavelo link");
}

}  // namespace
}  // namespace kavelo
