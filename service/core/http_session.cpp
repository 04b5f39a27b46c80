#include "service/core/http_session.h"

#include <algorithm>
#include <cassert>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "service/core/error_page.h"
#include "service/core/request_framing.h"

namespace beast = boost::beast;
namespace net = boost::asio;

namespace {

// After an answer that leaves unread input behind, the connection is not closed
// at once: a close with unread data resets the connection, and the client might
// lose the answer. This much input is read and dropped first, within the
// options' linger time.
constexpr std::size_t kLingerBytes = 64 * 1024;

// When the server stops, a connection that has not sent its first request yet
// gets this long for it. Its client connected to ask something: the request is
// usually on its way already, and closing would lose it.
constexpr std::chrono::seconds kStopGrace{1};

// A malformed or oversized request, as opposed to a connection that ended, broke
// or timed out.
bool IsParseError(beast::error_code error)
{
    return error.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

HttpSession::HttpSession(Socket socket, std::shared_ptr<SessionContext> context, std::uint64_t id)
    : stream_(std::move(socket)),
      context_(std::move(context)),
      id_(id),
      // Room for a full head plus some pipelined bytes; the parser's header limit
      // is what bounds a head.
      buffer_(context_->options.headerLimit + 4096),
      state_(StateWord(Phase::Starting, 0)),
      stopGrace_(stream_.get_executor())
{
}

HttpSession::~HttpSession()
{
    if (context_->onSessionEnd) context_->onSessionEnd(id_);
}

void HttpSession::Start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

void HttpSession::Shutdown()
{
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->OnStop(); });
}

constexpr bool HttpSession::MayEnter(Phase from, Phase to)
{
    switch (from) {
    case Phase::Starting: return to == Phase::AwaitingFirstRequest || to == Phase::ReadingHead;
    case Phase::AwaitingFirstRequest:
    case Phase::AwaitingNextRequest: return to == Phase::ReadingHead || to == Phase::Evicted;
    case Phase::ReadingHead: return to == Phase::ReadingHead || to == Phase::Answering;
    case Phase::Answering: return to == Phase::Writing || to == Phase::Closed;
    case Phase::Writing:
        return to == Phase::AwaitingNextRequest || to == Phase::ReadingHead || to == Phase::Lingering ||
               to == Phase::Closed;
    case Phase::Lingering: return to == Phase::Evicted;
    case Phase::Closed:
    case Phase::Evicted: break;
    }
    return false;
}

std::uint64_t HttpSession::StateWord(Phase phase, std::int64_t idleSince)
{
    return static_cast<std::uint64_t>(idleSince) << 8 | static_cast<std::uint8_t>(phase);
}

HttpSession::Phase HttpSession::PhaseOf(std::uint64_t word)
{
    return static_cast<Phase>(word & 0xFF);
}

std::int64_t HttpSession::IdleSinceOf(std::uint64_t word)
{
    return static_cast<std::int64_t>(word >> 8);
}

HttpSession::Phase HttpSession::CurrentPhase() const
{
    return PhaseOf(state_.load());
}

bool HttpSession::Enter(Phase next)
{
    // Microseconds fit the word's 56 bits of time for thousands of years.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::int64_t since =
        IsIdle(next) ? std::chrono::duration_cast<std::chrono::microseconds>(now).count() : 0;
    std::uint64_t word = state_.load();
    do {
        // Only another thread's eviction races with the connection's own changes.
        if (PhaseOf(word) == Phase::Evicted) return false;
        assert(MayEnter(PhaseOf(word), next));
    } while (!state_.compare_exchange_weak(word, StateWord(next, since)));
    return true;
}

void HttpSession::OnStop()
{
    switch (CurrentPhase()) {
    case Phase::Lingering: stream_.socket().cancel(); return;
    case Phase::AwaitingFirstRequest:
        // A request that has begun is answered, and then the connection closes.
        if (!RequestBegun()) WaitBrieflyForFirstRequest();
        return;
    case Phase::AwaitingNextRequest:
        // Idle between requests: HTTP lets a server close such a connection, and
        // clients ask again on a new one.
        if (!RequestBegun()) stream_.socket().cancel();
        return;
    default:
        // A request under way is answered, and the answer closes the connection.
        return;
    }
}

void HttpSession::WaitBrieflyForFirstRequest()
{
    stopGrace_.expires_after(kStopGrace);
    stopGrace_.async_wait([self = shared_from_this()](beast::error_code error) {
        const Phase phase = self->CurrentPhase();
        const bool awaiting = phase == Phase::AwaitingFirstRequest || phase == Phase::AwaitingNextRequest;
        if (error || !awaiting || self->RequestBegun()) return;
        self->stream_.socket().cancel();
    });
}

bool HttpSession::RequestBegun() const
{
    beast::error_code ignored;
    return buffer_.size() > 0 || headBytes_ > 0 || stream_.socket().available(ignored) > 0;
}

std::optional<std::int64_t> HttpSession::IdleSince() const
{
    const std::uint64_t word = state_.load();
    if (!IsIdle(PhaseOf(word))) return std::nullopt;
    return IdleSinceOf(word);
}

bool HttpSession::Evict(std::int64_t idleSince)
{
    std::uint64_t word = state_.load();
    do {
        if (!IsIdle(PhaseOf(word)) || IdleSinceOf(word) != idleSince) return false;
    } while (!state_.compare_exchange_weak(word, StateWord(Phase::Evicted, 0)));
    // The pending read ends as cancelled and finds the connection evicted.
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.socket().cancel(); });
    return true;
}

void HttpSession::ReadRequest()
{
    const bool stopping = context_->stopping;
    const bool first = CurrentPhase() == Phase::Starting;
    if (stopping && !first) {
        LingerAndClose();
        return;
    }
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_->options.headerLimit));
    method_ = "-";
    target_ = "-";
    parsed_.reset();
    headBytes_ = 0;
    afterAnswer_ = AfterAnswer::ReadNext;
    headDeadline_ = std::chrono::steady_clock::now() + context_->options.requestTimeout;
    if (stopping) {
        // Accepted as the server stops: its first request is still answered.
        headDeadline_ = std::min(headDeadline_, std::chrono::steady_clock::now() + context_->options.drainTimeout);
        WaitBrieflyForFirstRequest();
    }
    if (buffer_.size() > 0) {
        Enter(Phase::ReadingHead);
        ParseHead();  // a pipelined request has begun already
        return;
    }
    // Nothing of the next request yet: until its first byte the connection is
    // idle, and may be closed to make room for a new client.
    Enter(first ? Phase::AwaitingFirstRequest : Phase::AwaitingNextRequest);
    ReadMoreHead();
}

void HttpSession::ReadMoreHead()
{
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) {
        OnHeaderRead(http::error::buffer_overflow);
        return;
    }
    stream_.expires_at(headDeadline_);
    stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(room, 8192)),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                self->OnHeadBytes(error, n);
                            });
}

void HttpSession::OnHeadBytes(beast::error_code error, std::size_t bytes)
{
    buffer_.commit(bytes);
    // An eviction that came first ends the connection, whatever arrived.
    if (!Enter(Phase::ReadingHead)) return;
    if (error == net::error::eof) {
        error = parser_->got_some() ? http::error::partial_message : http::error::end_of_stream;
    }
    if (error) {
        OnHeaderRead(error);
        return;
    }
    ParseHead();
}

void HttpSession::ParseHead()
{
    // The parser takes complete header lines as they come and holds its size
    // limit to each call only, so a head sent in pieces is counted here whole.
    beast::error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    headBytes_ += used;
    if (headBytes_ > context_->options.headerLimit && (!error || error == http::error::need_more)) {
        error = http::error::header_limit;
    }
    if (error == http::error::need_more) {
        ReadMoreHead();
        return;
    }
    OnHeaderRead(error);
}

void HttpSession::OnHeaderRead(beast::error_code error)
{
    Enter(Phase::Answering);
    if (context_->stopping) stopGrace_.cancel();
    started_ = std::chrono::steady_clock::now();
    if (error) {
        // Timeouts, resets, a client that went away, a stop: nothing to answer.
        if (IsParseError(error)) {
            AnswerBadHead(error);
        } else {
            Enter(Phase::Closed);
        }
        return;
    }

    const RequestHead& request = parser_->get();
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    parsed_ = ParseRequestTarget(target_);
    const unsigned version = request.version();
    // The body of a request is never read, so the connection cannot go on after it.
    const bool hasBody = !parser_->is_done();

    if (target_.size() > context_->options.targetLimit) {
        Send(MakeErrorReply(http::status::uri_too_long, "The request target is too long.", version),
             AfterAnswer::LingerThenClose);
        return;
    }
    if (const auto fault = FramingFault(request)) {
        Send(MakeErrorReply(http::status::bad_request, *fault, version), AfterAnswer::LingerThenClose);
        return;
    }

    // The answer may come at once or from a drawing thread; either way it is
    // sent from this connection's own loop.
    if (hasBody) afterAnswer_ = AfterAnswer::LingerThenClose;
    context_->handler(request, *parsed_, [self = shared_from_this()](Reply reply) {
        net::dispatch(self->stream_.get_executor(),
                      [self, reply = std::move(reply)]() mutable { self->OnAnswer(std::move(reply)); });
    });
}

void HttpSession::OnAnswer(Reply reply)
{
    AfterAnswer after = afterAnswer_;
    if (after == AfterAnswer::ReadNext && (context_->stopping || !reply.message.keep_alive())) after = AfterAnswer::Close;
    Send(std::move(reply), after);
}

void HttpSession::AnswerBadHead(beast::error_code error)
{
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        // Without a complete first line the request line alone is too long; the
        // parser takes the first line only once it is complete.
        const auto data = static_cast<const char*>(buffer_.data().data());
        const bool firstLineComplete =
            headBytes_ > 0 || std::find(data, data + buffer_.size(), '\n') != data + buffer_.size();
        if (firstLineComplete) {
            Send(MakeErrorReply(http::status::request_header_fields_too_large, "The request head is too large.", 11),
                 AfterAnswer::LingerThenClose);
        } else {
            Send(MakeErrorReply(http::status::uri_too_long, "The request line is too long.", 11),
                 AfterAnswer::LingerThenClose);
        }
        return;
    }
    Send(MakeErrorReply(http::status::bad_request, "The request is malformed.", 11), AfterAnswer::LingerThenClose);
}

void HttpSession::Send(Reply reply, AfterAnswer after)
{
    Enter(Phase::Writing);
    reply_ = std::move(reply);
    afterAnswer_ = after;
    if (after != AfterAnswer::ReadNext) reply_.message.keep_alive(false);
    stream_.expires_after(context_->options.writeTimeout);
    http::async_write(stream_, reply_.message, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->OnWritten(error);
    });
}

void HttpSession::OnWritten(beast::error_code error)
{
    if (context_->logger) {
        context_->logger(RequestRecord{method_, target_, reply_.message.result_int(), reply_.message.body().size(),
                                       MillisecondsSince(started_), false, parsed_ ? &*parsed_ : nullptr});
    }
    reply_ = Reply{};
    if (error) {
        Enter(Phase::Closed);
        return;
    }
    if (afterAnswer_ != AfterAnswer::ReadNext || context_->stopping) {
        LingerAndClose();
        return;
    }
    ReadRequest();
}

void HttpSession::LingerAndClose()
{
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    if (afterAnswer_ != AfterAnswer::LingerThenClose || context_->stopping) {
        Enter(Phase::Closed);  // the socket closes as the session ends
        return;
    }
    Enter(Phase::Lingering);  // idle: nothing more will be answered here
    lingered_ = 0;
    buffer_.clear();
    stream_.expires_after(context_->options.lingerTime);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code e, std::size_t n) {
        self->OnLingerRead(e, n);
    });
}

void HttpSession::OnLingerRead(beast::error_code error, std::size_t bytes)
{
    lingered_ += bytes;
    if (error || lingered_ >= kLingerBytes || CurrentPhase() == Phase::Evicted) return;
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code e, std::size_t n) {
        self->OnLingerRead(e, n);
    });
}
