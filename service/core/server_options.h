// Limits and settings of the HTTP server.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

struct ServerOptions {
    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), 8936};
    // A socket already bound and listening at `endpoint`, handed over by the
    // service manager; the server takes it instead of binding one of its own.
    std::optional<int> listeningSocket;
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
    // Request line plus header fields; more gives 431 (or 414 while the request
    // line itself is not complete).
    std::size_t headerLimit = 8 * 1024;
    // Longer request targets give 414.
    std::size_t targetLimit = 4 * 1024;
};
