#include "service/core/systemd_activation.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstring>
#include <string>

namespace {

boost::asio::ip::tcp::endpoint LocalEndpoint(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boost::asio::ip::tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

}  // namespace

SocketHandover TakeHandedOverSockets()
{
    // Removes LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES, so that nothing started
    // from here takes them for its own; a handover meant for another process (a
    // parent that did not clear them) counts as none. The descriptors it takes
    // are made close-on-exec: unused ones must not leak into children either.
    const int count = sd_listen_fds(1);
    SocketHandover handover;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        const std::string which = "the handed-over descriptor " + std::to_string(fd);
        if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, -1) <= 0) {
            handover.problem = which + " is not a stream socket";
        } else if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
            handover.problem = which + " is a socket that does not listen";
        } else if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) {
            handover.problem = which + " is not an IPv4 or IPv6 socket";
        } else {
            handover.sockets.push_back(ListeningSocket{fd, LocalEndpoint(fd)});
            continue;
        }
        handover.sockets.clear();
        break;
    }
    return handover;
}

bool NotifyServiceManager(std::string_view state)
{
    return sd_notify(0, std::string(state).c_str()) >= 0;
}
