#include "service/core/systemd_activation.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Handed-over descriptors start here, right after stdin, stdout and stderr.
constexpr int kFirstHandedOverFd = 3;

std::optional<long> NumberVariable(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<boost::asio::ip::tcp::endpoint> ListeningEndpoint(int fd, std::string& problem)
{
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
        problem = "the handed-over descriptor 3 is not a stream socket";
        return std::nullopt;
    }
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
        problem = "the handed-over socket does not listen";
        return std::nullopt;
    }
    sockaddr_storage address{};
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        problem = "the handed-over socket is not an IPv4 or IPv6 socket";
        return std::nullopt;
    }
    boost::asio::ip::tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

}  // namespace

SocketHandover TakeHandedOverSocket()
{
    const std::optional<long> pid = NumberVariable("LISTEN_PID");
    const std::optional<long> count = NumberVariable("LISTEN_FDS");
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    // Meant for another process (a parent that did not clear them): not ours.
    if (!pid || !count || *pid != getpid() || *count < 1) return {};

    // Any further sockets are not used; they must not leak into children.
    for (long fd = kFirstHandedOverFd; fd < kFirstHandedOverFd + *count && fd < 1024; ++fd) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    SocketHandover handover;
    if (auto endpoint = ListeningEndpoint(kFirstHandedOverFd, handover.problem)) {
        handover.socket = InheritedSocket{kFirstHandedOverFd, *endpoint};
    }
    return handover;
}

bool NotifyServiceManager(std::string_view state)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || !*name) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t nameLength = std::strlen(name);
    if ((name[0] != '/' && name[0] != '@') || nameLength >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name, nameLength);
    if (name[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength);

    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t sent;
    do {
        sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                      addressLength);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}
