#pragma once
// How the link's listening socket keeps its port to itself.
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace kavelo {

// Set on an open, not yet bound acceptor: only address reuse (for ports in
// TIME_WAIT), never port sharing, so two programs can never hold the same
// port. On Windows address reuse means sharing, so there the port is held
// exclusively instead.
void hold_port_alone(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace kavelo
