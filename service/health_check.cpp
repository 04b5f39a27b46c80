/*
 * Asks a running instance for GET /healthz over HTTP/1.1 and reports whether it answered 200.
 * Connecting, sending and reading are chained as asynchronous callbacks on a local io_context that
 * run() drives on the calling thread. Every step shares `answer` by reference, and whichever step
 * ends the chain, by failing or by reading the response, sets its text.
 */
#include "service/health_check.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace http = boost::beast::http;

namespace {

// /healthz answers with a line or two; anything longer is not this service.
constexpr std::size_t kMostAnswerBytes = 64 * 1024;

}  // namespace

HealthAnswer AskHealth(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout)
{
    HealthAnswer answer;
    boost::system::error_code bad;
    // The error-code overload throws nothing: text that is not an address returns unhealthy, with
    // the reason.
    const boost::asio::ip::address ip = boost::asio::ip::make_address(address, bad);
    if (bad) {
        answer.text = "not an address: " + address;
        return answer;
    }
    boost::asio::io_context context;
    boost::beast::tcp_stream stream(context);
    // The stream's expiry covers every asynchronous step from here on.
    stream.expires_after(timeout);
    http::request<http::empty_body> request{http::verb::get, "/healthz", 11};
    // An IPv6 host is bracketed, so "::1" is sent as "[::1]".
    request.set(http::field::host, ip.is_v6() ? "[" + address + "]" : address);
    request.set(http::field::connection, "close");
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMostAnswerBytes);

    // Failure only sets the text; healthy stays false.
    const auto fail = [&answer](const char* step, const boost::system::error_code& error) {
        answer.text = std::string(step) + ": " + error.message();
    };
    stream.async_connect({ip, port}, [&](const boost::system::error_code& error) {
        if (error) return fail("connect", error);
        http::async_write(stream, request, [&](const boost::system::error_code& error, std::size_t) {
            if (error) return fail("send", error);
            http::async_read(stream, buffer, parser, [&](const boost::system::error_code& error, std::size_t) {
                if (error) return fail("answer", error);
                const auto& response = parser.get();
                answer.healthy = response.result() == http::status::ok;
                answer.text = std::to_string(response.result_int()) + " " + std::string(response.reason());
                const std::string& body = response.body();
                // A 200 whose body is "ok\n" keeps the bare status line; any other body is
                // appended, cut to 200 bytes.
                if (!answer.healthy || body != "ok\n") answer.text += ": " + body.substr(0, 200);
            });
        });
    });
    // Returns once the chain ends, or when the expiry closes the stream and the pending step
    // fails.
    context.run();
    return answer;
}
