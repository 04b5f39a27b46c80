// A connection taken on while the server stops, on a server with two loops. The
// moment that matters lies between two calls inside the server: a connection is
// taken from the backlog right after the stop began, when the stop has already
// found no session and let the loops go. To reach it every time, this program
// has its own accept(), which the server's calls reach instead of the C
// library's, and which starts the stop at that moment.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "service/core/drawing_pool.h"
#include "service/core/error_page.h"
#include "service/core/http_server.h"

namespace net = boost::asio;
using net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Armed by the test: the accept that returns the next connection arms
// `beforeNextAccept`, which runs once, at the start of the accept after it.
std::atomic<bool> armed{false};
std::atomic<bool> nextAcceptIsTheMoment{false};
std::function<void()> beforeNextAccept;

}  // namespace

extern "C" int accept(int fd, sockaddr* __restrict address, socklen_t* __restrict length)
{
    if (nextAcceptIsTheMoment.exchange(false)) beforeNextAccept();
    const int accepted = accept4(fd, address, length, 0);
    if (accepted >= 0 && armed.exchange(false)) nextAcceptIsTheMoment = true;
    return accepted;
}

namespace {

tcp::socket Connect(net::io_context& io, const tcp::endpoint& endpoint)
{
    tcp::socket socket(io);
    socket.connect(endpoint);
    timeval timeout{10, 0};  // no test hangs on an answer that never comes
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

std::string ReadToClose(tcp::socket& socket)
{
    std::string received;
    boost::system::error_code error;
    char chunk[4096];
    while (!error) received.append(chunk, socket.read_some(net::buffer(chunk), error));
    return received;
}

}  // namespace

TEST(ServerStop, AnswersAConnectionTakenOnAfterTheStopFoundNoSession)
{
    // Answers to /later come from another thread, as drawn pictures do.
    DrawingPool later(1, 1e9);
    ServerOptions options;
    options.endpoint = {net::ip::make_address("127.0.0.1"), 0};
    options.threads = 2;
    auto server = std::make_unique<HttpServer>(
        options,
        [&later](const RequestHead& request, const ParsedRequest&, const Respond& respond) {
            Reply reply = MakeErrorReply(http::status::not_found, std::string(request.target()), request.version());
            if (request.target() != "/later") {
                respond(std::move(reply));
                return;
            }
            later.TrySubmit([respond, reply = std::move(reply)]() mutable {
                std::this_thread::sleep_for(200ms);
                respond(std::move(reply));
            });
        },
        [](const RequestRecord&) {});
    server->Start();
    const tcp::endpoint endpoint = server->LocalEndpoint();
    net::io_context io;

    // The first loop takes the first connection, the second loop the next one.
    tcp::socket first = Connect(io, endpoint);
    net::write(first, net::buffer(std::string("GET /now HTTP/1.0\r\n\r\n")));
    ASSERT_NE(ReadToClose(first), "");

    // On the first loop, as it takes on the second connection and asks for
    // another: a third connection comes, the second one (on the second loop)
    // ends, and only then does the stop begin.
    tcp::socket third(io);
    std::atomic<bool> stopped{false};
    beforeNextAccept = [&] {
        third = Connect(io, endpoint);
        net::write(third, net::buffer(std::string("GET /later HTTP/1.1\r\nHost: x\r\n\r\n")));
        for (int attempt = 0; attempt < 500 && server->ActiveConnections() != 0; ++attempt) {
            std::this_thread::sleep_for(10ms);
        }
        server->Stop();
        stopped = true;
    };
    armed = true;
    tcp::socket second = Connect(io, endpoint);
    net::write(second, net::buffer(std::string("GET /now HTTP/1.0\r\n\r\n")));
    EXPECT_NE(ReadToClose(second), "");
    for (int attempt = 0; attempt < 500 && !stopped; ++attempt) std::this_thread::sleep_for(10ms);
    if (!stopped) {
        server->Stop();
        FAIL() << "the server's accepts did not come through this program's accept()";
    }

    server->Wait();
    later.Stop();
    server.reset();
    const std::string received = ReadToClose(third);
    EXPECT_EQ(received.rfind("HTTP/1.1 404 Not Found", 0), 0u) << received;
    EXPECT_NE(received.find("/later"), std::string::npos);
}
