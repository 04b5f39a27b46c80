// Opening the server's own listening socket, when no service manager handed one over.
#pragma once

#include <boost/asio/ip/tcp.hpp>

// Opens `acceptor`, bound and listening at `endpoint`. The IPv6 "every address"
// [::] takes IPv4 clients as well (dual stack, whatever the host's
// net.ipv6.bindv6only says), and on a kernel without IPv6 stands for IPv4's
// 0.0.0.0: every address the host has, either way. Any other address is taken
// as it is. Throws boost::system::system_error when it cannot listen.
void ListenAt(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp::endpoint& endpoint);
