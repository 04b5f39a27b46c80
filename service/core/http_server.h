// The HTTP/1.0 and HTTP/1.1 server: a listening socket, one Asio event loop per
// worker thread, and one session per connection, up to a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "service/core/reply.h"
#include "service/core/request_log.h"
#include "service/core/server_options.h"

class HttpSession;
struct SessionContext;

class HttpServer {
public:
    // Answers a request, whose target the session has read once, through the
    // Respond it is given: at once, on the connection's thread, or later from
    // any thread. The logger gets the same parsed request with the answer.
    using Handler = std::function<void(const RequestHead&, const ParsedRequest&, const Respond&)>;
    using Logger = std::function<void(const RequestRecord&)>;

    // Binds and listens at once, or takes the listening socket in the options;
    // throws boost::system::system_error when it cannot.
    HttpServer(const ServerOptions& options, Handler handler, Logger logger);
    // Stops and waits.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The address actually bound: port 0 in the options asks for a free port.
    // With several handed-over sockets, the first one's.
    boost::asio::ip::tcp::endpoint LocalEndpoint() const;
    // Every address the server accepts on.
    std::vector<boost::asio::ip::tcp::endpoint> LocalEndpoints() const;
    std::size_t ActiveConnections() const;
    // Of those, the ones waiting for the first byte of a request: the ones a new
    // client may take the place of. The tests wait on it instead of sleeping.
    std::size_t IdleConnections() const;

    // Starts the worker threads.
    void Start();
    // Graceful stop, from any thread: no new connections, answers under way are
    // finished (within the drain time), idle connections are closed.
    void Stop();
    // Returns once every worker thread has ended.
    void Wait();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;
    // One listening socket and its wait before accepting again after a failure.
    struct Listener {
        explicit Listener(boost::asio::io_context& context) : acceptor(context), retryTimer(context) {}
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer retryTimer;
    };

    void Accept(Listener& listener);
    void OnAccept(Listener& listener, boost::system::error_code error, Socket socket);
    // The same connection, served by the first loop.
    Socket MoveToFirstLoop(Socket socket);
    // Serves the connection, or refuses it at the bound.
    void AddSession(Socket socket);
    void Reject(Socket socket);
    void BeginStop();
    // On the first loop, once the stop has begun: cuts off what is still under
    // way at the stop's deadline.
    void ArmDrain();
    void FinishStop();
    void OnSessionEnd(std::uint64_t id);
    // Under sessionsMutex_: closes the connection idle the longest, if any, to
    // make room for a new one; false when every connection has a request in
    // progress. Every live session it looks at goes into `lookedAt`, for the
    // caller to let go once the lock is released.
    bool EvictLongestIdle(std::vector<std::shared_ptr<HttpSession>>& lookedAt);

    ServerOptions options_;
    // Each worker thread runs a loop of its own, and each connection stays on one
    // loop: its handlers never run on two threads, so they need no locking. The
    // first loop also accepts and runs the timers below.
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<WorkGuard> keepRunning_;
    std::size_t nextContext_ = 0;
    // Each on the first loop, so that their handlers never run at once.
    std::vector<std::unique_ptr<Listener>> listeners_;
    boost::asio::steady_timer drainTimer_;
    // Set by BeginStop; used on the first loop only.
    std::optional<std::chrono::steady_clock::time_point> drainDeadline_;
    std::shared_ptr<SessionContext> sessionContext_;
    std::vector<std::thread> threads_;

    mutable std::mutex sessionsMutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<HttpSession>> sessions_;
    // Sessions evicted but not ended yet: their slots are already given away.
    std::unordered_set<std::uint64_t> evicted_;
    std::uint64_t nextSessionId_ = 0;
    std::atomic<bool> stopping_{false};
};
