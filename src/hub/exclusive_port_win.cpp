/*
 * Windows form of hold_port_alone: SO_EXCLUSIVEADDRUSE keeps any other socket off the port.
 */
#include "hub/exclusive_port.h"

namespace kavelo {

void hold_port_alone(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  acceptor.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
}

}  // namespace kavelo
