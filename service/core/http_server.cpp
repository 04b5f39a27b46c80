#include "service/core/http_server.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>

#include <boost/asio/post.hpp>

#include "service/core/event_counters.h"
#include "service/core/http_date.h"
#include "service/core/http_session.h"
#include "service/core/listen_at.h"

namespace net = boost::asio;
using net::ip::tcp;

namespace {

// Waiting time before accepting again after accept() failed, for instance
// because the process ran out of file descriptors.
constexpr std::chrono::milliseconds kAcceptRetry{50};

constexpr std::string_view kBusyBody = "busy\n";
// Around the Date header's value.
constexpr std::string_view kBusyAnswerStart = "HTTP/1.1 503 Service Unavailable\r\nDate: ";
constexpr std::string_view kBusyAnswerEnd =
    "\r\nServer: biaobai-service\r\nContent-Type: text/plain\r\n"
    "Content-Length: 5\r\nRetry-After: 1\r\nConnection: close\r\n\r\nbusy\n";

std::vector<std::unique_ptr<net::io_context>> MakeContexts(int threads)
{
    std::vector<std::unique_ptr<net::io_context>> contexts;
    // Concurrency hint 1: each loop is run by one thread only.
    for (int i = 0; i < std::max(1, threads); ++i) contexts.push_back(std::make_unique<net::io_context>(1));
    return contexts;
}

}  // namespace

HttpServer::HttpServer(const ServerOptions& options, Handler handler, Logger logger)
    : options_(options),
      contexts_(MakeContexts(options.threads)),
      drainTimer_(*contexts_.front()),
      sessionContext_(std::make_shared<SessionContext>())
{
    for (const ListeningSocket& handedOver : options_.listeningSockets) {
        listeners_.push_back(std::make_unique<Listener>(*contexts_.front()));
        listeners_.back()->acceptor.assign(handedOver.endpoint.protocol(), handedOver.fd);
    }
    if (listeners_.empty()) {
        listeners_.push_back(std::make_unique<Listener>(*contexts_.front()));
        ListenAt(listeners_.back()->acceptor, options_.endpoint);
    }

    sessionContext_->options = options_;
    sessionContext_->handler = std::move(handler);
    sessionContext_->logger = std::move(logger);
    sessionContext_->onSessionEnd = [this](std::uint64_t id) { OnSessionEnd(id); };
}

HttpServer::~HttpServer()
{
    Stop();
    Wait();
    // Sessions that never ran are destroyed with the loops; they must not call back.
    sessionContext_->onSessionEnd = nullptr;
}

tcp::endpoint HttpServer::LocalEndpoint() const
{
    return listeners_.front()->acceptor.local_endpoint();
}

std::vector<tcp::endpoint> HttpServer::LocalEndpoints() const
{
    std::vector<tcp::endpoint> endpoints;
    for (const auto& listener : listeners_) endpoints.push_back(listener->acceptor.local_endpoint());
    return endpoints;
}

std::size_t HttpServer::ActiveConnections() const
{
    std::lock_guard lock(sessionsMutex_);
    return sessions_.size();
}

std::size_t HttpServer::IdleConnections() const
{
    // A session that ends meanwhile takes the lock as it goes, so the ones looked
    // at are let go only after it.
    std::vector<std::shared_ptr<HttpSession>> lookedAt;
    std::size_t idle = 0;
    std::lock_guard lock(sessionsMutex_);
    lookedAt.reserve(sessions_.size());
    for (const auto& [id, weak] : sessions_) {
        if (auto session = weak.lock()) {
            if (session->IdleSince()) ++idle;
            lookedAt.push_back(std::move(session));
        }
    }
    return idle;
}

namespace {

// A handler that throws (a buffer that cannot grow when memory runs out) loses
// its connection, which closes as its session goes; the loop and every other
// connection on it go on. The loss is counted and said, without allocating.
void RunLoop(boost::asio::io_context& context)
{
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception& failure) {
            Counters().connectionsFailed.fetch_add(1, std::memory_order_relaxed);
            std::fprintf(stderr, "biaobai-service: a connection was closed because handling it failed: %s\n",
                         failure.what());
        }
    }
}

}  // namespace

void HttpServer::Start()
{
    for (auto& listener : listeners_) Accept(*listener);
    for (auto& context : contexts_) {
        keepRunning_.push_back(net::make_work_guard(*context));
        threads_.emplace_back([&context] { RunLoop(*context); });
    }
}

void HttpServer::Stop()
{
    if (stopping_.exchange(true)) return;
    sessionContext_->stopping = true;
    net::post(*contexts_.front(), [this] { BeginStop(); });
}

void HttpServer::Wait()
{
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

void HttpServer::Accept(Listener& listener)
{
    // New connections go to the loops in turn.
    net::io_context& target = *contexts_[nextContext_];
    nextContext_ = (nextContext_ + 1) % contexts_.size();
    listener.acceptor.async_accept(target, [this, &listener](boost::system::error_code error, Socket socket) {
        OnAccept(listener, error, std::move(socket));
    });
}

void HttpServer::OnAccept(Listener& listener, boost::system::error_code error, Socket socket)
{
    if (error == net::error::operation_aborted) return;
    if (error) {
        if (stopping_) return;
        listener.retryTimer.expires_after(kAcceptRetry);
        listener.retryTimer.async_wait([this, &listener](boost::system::error_code waitError) {
            if (!waitError && !stopping_) Accept(listener);
        });
        return;
    }
    if (stopping_) {
        // Taken from the backlog just as the server stops: its client has sent,
        // or is sending, a request, which is still answered. The other loops may
        // have run out of work and ended by now; this one is running.
        if (Socket moved = MoveToFirstLoop(std::move(socket)); moved.is_open()) {
            AddSession(std::move(moved));
            // The stop may have found no session and let the loops go already.
            ArmDrain();
        }
        return;
    }
    AddSession(std::move(socket));
    Accept(listener);
}

HttpServer::Socket HttpServer::MoveToFirstLoop(Socket socket)
{
    boost::system::error_code error;
    const tcp protocol = socket.local_endpoint(error).protocol();
    if (error) return Socket(contexts_.front()->get_executor());
    const int descriptor = socket.release(error);
    if (error) return Socket(contexts_.front()->get_executor());
    return Socket(contexts_.front()->get_executor(), protocol, descriptor);
}

void HttpServer::AddSession(Socket socket)
{
    std::shared_ptr<HttpSession> session;
    // Sessions looked at for an eviction. One of them may end meanwhile, and its
    // end takes the lock below, so they are let go only after it.
    std::vector<std::shared_ptr<HttpSession>> lookedAt;
    {
        std::lock_guard lock(sessionsMutex_);
        // At the bound, as a web server does, the connection idle the longest
        // gives way; a client that opens connections and says nothing cannot
        // keep the others out.
        if (sessions_.size() - evicted_.size() < options_.maxConnections || EvictLongestIdle(lookedAt)) {
            const std::uint64_t id = nextSessionId_++;
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            session = std::make_shared<HttpSession>(std::move(socket), sessionContext_, id);
            sessions_.emplace(id, session);
        }
    }
    if (session) {
        session->Start();
    } else {
        Counters().connectionsRefused.fetch_add(1, std::memory_order_relaxed);
        Reject(std::move(socket));
    }
}

void HttpServer::Reject(Socket socket)
{
    // The answer fits any socket buffer; without blocking it either goes out now
    // or not at all.
    const auto started = std::chrono::steady_clock::now();
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    const std::string_view date = HttpDateNow();
    const std::array<net::const_buffer, 3> answer = {net::buffer(kBusyAnswerStart.data(), kBusyAnswerStart.size()),
                                                     net::buffer(date.data(), date.size()),
                                                     net::buffer(kBusyAnswerEnd.data(), kBusyAnswerEnd.size())};
    socket.write_some(answer, ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    // Logged and counted like every answer, under a label of its own: its request was never read.
    if (sessionContext_->logger) {
        const std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - started;
        RequestRecord record{"-", "-", 503, kBusyBody.size(), taken.count()};
        record.atConnectionLimit = true;
        sessionContext_->logger(record);
    }
}

void HttpServer::BeginStop()
{
    boost::system::error_code ignored;
    // Connections the kernel has completed but not yet handed over would be
    // reset when a listening socket of our own closes: they are taken first, and
    // answered like any connection taken on as the server stops. (A socket from
    // the service manager stays open with it; taking its waiting connections
    // here does no harm either.)
    std::vector<Socket> waiting;
    for (auto& listener : listeners_) {
        listener->acceptor.non_blocking(true, ignored);
        for (;;) {
            Socket socket(contexts_.front()->get_executor());
            boost::system::error_code error;
            listener->acceptor.accept(socket, error);
            if (error) break;
            waiting.push_back(std::move(socket));
        }
        listener->acceptor.close(ignored);
        listener->retryTimer.cancel();
    }
    drainDeadline_ = std::chrono::steady_clock::now() + options_.drainTimeout;
    for (Socket& socket : waiting) AddSession(std::move(socket));

    std::vector<std::shared_ptr<HttpSession>> live;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto& [id, weak] : sessions_) {
            if (auto session = weak.lock()) live.push_back(std::move(session));
        }
    }
    if (live.empty()) {
        FinishStop();
        return;
    }
    for (auto& session : live) session->Shutdown();
    live.clear();
    ArmDrain();
}

void HttpServer::ArmDrain()
{
    // Before BeginStop there is nothing to arm: it sees every session taken on by then.
    if (!drainDeadline_ || ActiveConnections() == 0) return;
    // Always the one deadline: a session taken on late gets what is left of it.
    drainTimer_.expires_at(*drainDeadline_);
    drainTimer_.async_wait([this](boost::system::error_code error) {
        if (error) return;  // every session ended in time, or the timer was armed again
        for (auto& context : contexts_) context->stop();  // answers still under way are cut off
    });
}

void HttpServer::FinishStop()
{
    {
        // Posted when the last session ended; one taken from the backlog since
        // keeps the stop going, and its own end posts this again.
        std::lock_guard lock(sessionsMutex_);
        if (!sessions_.empty()) return;
    }
    // With no session left the loops run out of work and their threads end.
    drainTimer_.cancel();
    keepRunning_.clear();
}

bool HttpServer::EvictLongestIdle(std::vector<std::shared_ptr<HttpSession>>& lookedAt)
{
    HttpSession* victim = nullptr;
    std::uint64_t victimId = 0;
    std::int64_t victimSince = 0;
    lookedAt.reserve(sessions_.size());
    for (auto& [id, weak] : sessions_) {
        auto candidate = weak.lock();
        if (!candidate) continue;
        const std::optional<std::int64_t> since = candidate->IdleSince();
        if (since && (!victim || *since < victimSince)) {
            victim = candidate.get();
            victimId = id;
            victimSince = *since;
        }
        lookedAt.push_back(std::move(candidate));
    }
    // It may have received bytes since it was looked at; then it stays.
    if (!victim || !victim->Evict(victimSince)) return false;
    evicted_.insert(victimId);
    Counters().connectionsEvicted.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void HttpServer::OnSessionEnd(std::uint64_t id)
{
    std::lock_guard lock(sessionsMutex_);
    sessions_.erase(id);
    evicted_.erase(id);
    if (stopping_ && sessions_.empty()) {
        net::post(*contexts_.front(), [this] { FinishStop(); });
    }
}
