#include <gtest/gtest.h>

#include <chrono>

#include "service/health_check.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;

// The script sends `response` as it stands; an empty string sends nothing, which the client reads
// as the end of the stream.
LoopbackServer::Script Answer(std::string response)
{
    return [response](ServerConnection& connection) { connection.Send(response); };
}

TEST(AskHealth, HealthyOnlyWhenTheInstanceAnswers200)
{
    struct Case {
        const char* what;
        std::string response;
        bool healthy;
        const char* text;
    };
    // Only a 200 status counts as healthy; the text is the status, then ": " and the body, except
    // that a body of just "ok\n" is left out, as the first two cases show.
    const Case cases[] = {
        {"ok", HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 3"}, "ok\n"), true, "200 OK"},
        {"ok with a note",
         HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 17"}, "ok\nfaces missing\n"), true,
         "200 OK: ok\nfaces missing\n"},
        {"unavailable", HttpResponse("HTTP/1.1 503 Service Unavailable", {"Content-Length: 5"}, "busy\n"), false,
         "503 Service Unavailable: busy\n"},
        {"not found", HttpResponse("HTTP/1.1 404 Not Found", {"Content-Length: 0"}, ""), false, "404 Not Found: "},
        {"closed without an answer", "", false, "answer: end of stream"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", false, "answer: bad version"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(Answer(c.response));
        ASSERT_TRUE(server.Started());
        const HealthAnswer answer = AskHealth("127.0.0.1", server.Port(), 3000ms);
        EXPECT_EQ(answer.healthy, c.healthy) << c.what;
        EXPECT_EQ(answer.text, c.text) << c.what;
        ASSERT_EQ(server.Requests().size(), 1u) << c.what;
        // rfind at position 0 checks a prefix: the request must begin with this request line.
        EXPECT_EQ(server.Requests()[0].rfind("GET /healthz HTTP/1.1\r\n", 0), 0u) << server.Requests()[0];
    }
}

TEST(AskHealth, GivesUpOnASilentInstanceAfterItsTimeout)
{
    // The pause (5 s) is far longer than the 300 ms timeout, so only the client's own timeout can
    // end the wait; the 3 s bound leaves slack.
    LoopbackServer server([](ServerConnection& connection) { connection.Pause(5s); });
    ASSERT_TRUE(server.Started());
    const auto started = std::chrono::steady_clock::now();
    const HealthAnswer answer = AskHealth("127.0.0.1", server.Port(), 300ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(answer.healthy);
    EXPECT_EQ(answer.text.rfind("answer: ", 0), 0u) << answer.text;
    EXPECT_LT(took, 3s);
}

TEST(AskHealth, NobodyListeningOrNoAddressIsUnhealthy)
{
    std::uint16_t freePort = 0;
    {
        // The port is read while the server listens, then the server is destroyed at the end of
        // the block, so a connect to it is refused.
        LoopbackServer gone([](ServerConnection&) {});
        freePort = gone.Port();
    }
    const HealthAnswer refused = AskHealth("127.0.0.1", freePort, 1000ms);
    EXPECT_FALSE(refused.healthy);
    EXPECT_EQ(refused.text, "connect: Connection refused");
    // A host name instead of a numeric address is rejected by AskHealth itself.
    const HealthAnswer nonsense = AskHealth("localhost", 8936, 1000ms);
    EXPECT_FALSE(nonsense.healthy);
    EXPECT_EQ(nonsense.text, "not an address: localhost");
}

}  // namespace
