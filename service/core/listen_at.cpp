/*
 * Opens, binds and starts listening on an acceptor, falling back from IPv6's every-address [::] to
 * IPv4's when the kernel refuses IPv6 sockets.
 */
#include "service/core/listen_at.h"

#include <boost/asio/ip/v6_only.hpp>

namespace net = boost::asio;
using net::ip::tcp;

void ListenAt(tcp::acceptor& acceptor, const tcp::endpoint& endpoint)
{
    tcp::endpoint where = endpoint;
    // Only [::] may fall back or be made dual stack; any other address that fails to open throws.
    const bool everyAddress = where.address().is_v6() && where.address().is_unspecified();
    boost::system::error_code error;
    acceptor.open(where.protocol(), error);
    if (error == net::error::address_family_not_supported && everyAddress) {
        // A kernel booted without IPv6 (ipv6.disable=1) has no AF_INET6 sockets.
        where = {net::ip::address_v4::any(), where.port()};
        acceptor.open(where.protocol());
    } else if (error) {
        throw boost::system::system_error(error, "open");
    }
    // Checked after a possible fallback, so an IPv4 acceptor never gets the IPv6-only option.
    if (everyAddress && where.address().is_v6()) acceptor.set_option(net::ip::v6_only(false));
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(where);
    acceptor.listen(net::socket_base::max_listen_connections);
}
