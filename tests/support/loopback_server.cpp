/*
 * A thread started by the constructor accepts connections one at a time. For each one it reads the
 * request head, records it under mutex_, and then runs the script on a ServerConnection that
 * shares the server's stopping_ flag. The destructor sets that flag, joins the thread and closes
 * the listener. The flag ends Serve's accept loop and cuts short any Pause.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The length check comes before each recv, so a head with no blank line can end up to one buffer
// past this cap.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// Reads up to the end of the request head ("\r\n\r\n"), for at most 5 seconds.
std::string ReadRequestHead(int socket)
{
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Whatever the same recv delivered after "\r\n\r\n" (such as part of a body) stays in the
    // returned head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd readable{socket, POLLIN, 0};
        // The 100 ms timeout lets the deadline be checked even while the client sends nothing.
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        // Zero means the peer closed. The head read so far is returned as it is.
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

}  // namespace

std::string ServerConnection::Target() const
{
    // For "GET /a?b HTTP/1.0", start is 3 and end is 8, so this returns substr(4, 4), which is
    // "/a?b". With no second space, it returns everything after the first one.
    const std::size_t start = request_.find(' ');
    if (start == std::string::npos) return {};
    const std::size_t end = request_.find(' ', start + 1);
    return request_.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

bool ServerConnection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here rather than a SIGPIPE.
        const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void ServerConnection::Pause(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // Checking every 10 ms means a stop is noticed within about 10 ms, and a normal pause may
    // overrun by as much.
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LoopbackServer::LoopbackServer(Script script, std::uint16_t port) : script_(std::move(script))
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // On any failure listener_ stays -1, so Started() is false and no thread runs.
    if (listener < 0) return;
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return;
    }
    listener_ = listener;
    port_ = ntohs(address.sin_port);
    // The thread starts last because Serve reads listener_.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // This must be set before the join. A script blocked outside Send or Pause still delays the
    // join.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string LoopbackServer::Url(std::string_view pathAndMore) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndMore);
}

std::vector<std::string> LoopbackServer::Requests() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackServer::Serve()
{
    while (!stopping_) {
        pollfd incoming{listener_, POLLIN, 0};
        if (poll(&incoming, 1, 50) <= 0) continue;
        const int socket = accept(listener_, nullptr, nullptr);
        if (socket < 0) continue;
        // The count rises before the head is read, so a connection that never sends a request is
        // counted too.
        ++connections_;
        std::string request = ReadRequestHead(socket);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The head is recorded before the script runs, so Requests() already shows it while
            // the script is answering.
            requests_.push_back(request);
        }
        ServerConnection connection(socket, std::move(request), stopping_);
        script_(connection);
        close(socket);
    }
}

std::string HttpResponse(std::string_view statusLine, std::vector<std::string> headers, std::string_view body)
{
    std::string response(statusLine);
    response += "\r\n";
    // Header lines are given without CRLF, and no Content-Length is added for the body.
    for (const std::string& header : headers) response += header + "\r\n";
    response += "\r\n";
    response += body;
    return response;
}
