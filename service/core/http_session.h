// One client connection: reads request heads, answers them, keeps the connection
// open while the client wants that, and enforces the time and size limits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include "service/core/parsed_request.h"
#include "service/core/reply.h"
#include "service/core/request_log.h"
#include "service/core/server_options.h"

// What all sessions of one server share. Sessions hold it by shared pointer, so it
// outlives the last of them.
struct SessionContext {
    ServerOptions options;
    // Answers a request head, whose target the session has read, through the
    // Respond it is given, at once or later.
    std::function<void(const RequestHead&, const ParsedRequest&, const Respond&)> handler;
    std::function<void(const RequestRecord&)> logger;
    // Called by each session as it ends, from the thread it ends on.
    std::function<void(std::uint64_t id)> onSessionEnd;
    // Set when the server stops: answers from then on close their connection.
    std::atomic<bool> stopping{false};
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // The connection lives on one single-threaded loop, whose executor it names
    // directly rather than through a type-erased one.
    using Executor = boost::asio::io_context::executor_type;
    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;
    using Stream = boost::beast::basic_stream<boost::asio::ip::tcp, Executor>;

    HttpSession(Socket socket, std::shared_ptr<SessionContext> context, std::uint64_t id);
    ~HttpSession();

    void Start();
    // May be called from any thread: the answer under way is finished, then the
    // connection is closed. A connection idle between requests is closed at once;
    // a new one still gets its first request answered if it comes soon.
    void Shutdown();

    // While the connection has no request in progress (it waits for the first
    // byte of one, or lingers before closing), when it became idle, in
    // microseconds of the steady clock; nullopt while a request is in progress.
    // Any thread.
    std::optional<std::int64_t> IdleSince() const;
    // Closes the connection to make room for another if it is still idle since
    // `idleSince`; false when it is not, and then nothing happens. Any thread.
    bool Evict(std::int64_t idleSince);

private:
    // Where the connection is in its life. Every change goes through Enter, the
    // one place that knows which changes there are.
    enum class Phase : std::uint8_t {
        Starting,               // made, not reading yet
        AwaitingFirstRequest,   // idle: no byte of the first request has come
        AwaitingNextRequest,    // idle: the connection was kept open and no byte of the next request has come
        ReadingHead,            // bytes of a request head have come, or the read ended
        Answering,              // the head is read; the answer is being made, perhaps on a drawing thread
        Writing,                // the answer is being written
        Lingering,              // idle: the send side is shut, and unread input is read and dropped before the close
        Closed,                 // nothing more is read or written; the session ends with its last handler
        Evicted,                // closed from another thread to make room for a new client
    };
    static constexpr bool IsIdle(Phase phase)
    {
        return phase == Phase::AwaitingFirstRequest || phase == Phase::AwaitingNextRequest || phase == Phase::Lingering;
    }
    static constexpr bool MayEnter(Phase from, Phase to);

    // The phase and, while idle, since when (microseconds of the steady clock),
    // in one word: other threads read it to pick a connection to evict, and
    // evict it only if it is still idle since then.
    static std::uint64_t StateWord(Phase phase, std::int64_t idleSince);
    static Phase PhaseOf(std::uint64_t word);
    static std::int64_t IdleSinceOf(std::uint64_t word);
    Phase CurrentPhase() const;
    // False, and nothing changes, when the connection was evicted meanwhile and must end.
    bool Enter(Phase next);

    // What follows the answer under way once it is written.
    enum class AfterAnswer : std::uint8_t {
        ReadNext,         // the next request, on the same connection
        Close,
        LingerThenClose,  // input the request left unread may follow
    };

    void ReadMoreHead();
    void OnHeadBytes(boost::beast::error_code error, std::size_t bytes);
    void ParseHead();
    void ReadRequest();
    void OnStop();
    void WaitBrieflyForFirstRequest();
    // Whether any byte of the next request has arrived, read or not.
    bool RequestBegun() const;
    void OnHeaderRead(boost::beast::error_code error);
    void AnswerBadHead(boost::beast::error_code error);
    void OnAnswer(Reply reply);
    void Send(Reply reply, AfterAnswer after);
    void OnWritten(boost::beast::error_code error);
    void LingerAndClose();
    void OnLingerRead(boost::beast::error_code error, std::size_t bytes);

    Stream stream_;
    std::shared_ptr<SessionContext> context_;
    const std::uint64_t id_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    Reply reply_;
    std::string method_;
    std::string target_;
    std::optional<ParsedRequest> parsed_;  // target_ read once, for the answer, the log and the metrics
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point headDeadline_;
    std::atomic<std::uint64_t> state_;
    AfterAnswer afterAnswer_ = AfterAnswer::ReadNext;
    std::size_t lingered_ = 0;
    std::size_t headBytes_ = 0;  // of the current request head, taken by the parser so far
    // Bounds how long a new connection may stay silent once the server stops.
    boost::asio::steady_timer stopGrace_;
};
