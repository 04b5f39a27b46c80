// Limits and settings of the HTTP server.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

// A socket already bound and listening, handed over by the service manager.
struct ListeningSocket {
    int fd = -1;
    boost::asio::ip::tcp::endpoint endpoint;  // where it listens
};

struct ServerOptions {
    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), 8936};
    // Sockets handed over by the service manager: when there are any, the server
    // accepts on every one of them and binds nothing of its own at `endpoint`.
    std::vector<ListeningSocket> listeningSockets;
    int threads = 1;
    // At this many connections a new one takes the place of the one idle the
    // longest; when every one has a request in progress, it gets a short 503.
    std::size_t maxConnections = 1024;
    // A whole request head must arrive within this time, counted from when the
    // server starts waiting for it; an idle keep-alive connection ends after it too.
    std::chrono::milliseconds requestTimeout{10'000};
    // A client must take the whole answer within this time.
    std::chrono::milliseconds writeTimeout{10'000};
    // On stop, answers under way get this long to finish.
    std::chrono::milliseconds drainTimeout{5'000};
    // After an answer that leaves unread input behind, the connection reads and
    // drops input for at most this long before it closes (a stop ends it sooner).
    std::chrono::milliseconds lingerTime{2'000};
    // Request line plus header fields; more gives 431 (or 414 while the request
    // line itself is not complete).
    std::size_t headerLimit = 8 * 1024;
    // Longer request targets give 414.
    std::size_t targetLimit = 4 * 1024;
};
