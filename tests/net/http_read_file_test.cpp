// HttpReadFile against real servers on 127.0.0.1 that record what they receive.
#include "net/http_read_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "net/http_agent.h"
#include "net/http_limits.h"
#include "proxy_environment.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;

const std::string kUserAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

ByteSet Bytes(std::string_view text) { return ByteSet(text.begin(), text.end()); }

std::string Gzip(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);  // 31: gzip framing
    std::string packed(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

LoopbackServer::Script Answer(std::string response)
{
    return [response](ServerConnection& connection) { connection.Send(response); };
}

class HttpReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { ClearProxyEnvironment(); }
    void TearDown() override { SetHttpLimitsForTesting(HttpLimits()); }
};

TEST_F(HttpReadFileTest, RequestAsTheServerReceivesIt)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 5"}, "hello")));
    ASSERT_TRUE(server.Started());
    const Text url = server.Url("/zb/./x/../hf/toutu.php?id=1&name=%E5%BC%A0%20a#top") + " \t\r\n";
    EXPECT_EQ(HttpReadFile(url), Bytes("hello"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /zb/hf/toutu.php?id=1&name=%E5%BC%A0%20a HTTP/1.0\r\n"
                                    "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n" +
                                    kUserAgentLine + "Accept: */*\r\n\r\n");
}

TEST_F(HttpReadFileTest, TargetKeepsEscapesAndUnusualCharacters)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {}, "")));
    ASSERT_TRUE(server.Started());
    HttpReadFile(server.Url("/%2e%2e/%zz/a%2Fb?q=a+b&r={}|^`\"<>'/../x"));
    HttpReadFile(server.Url("?only=query"));
    HttpReadFile(server.Url(""));
    HttpReadFile(server.Url("/p?name=\xD5\xC5"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[0].starts_with("GET /%2e%2e/%zz/a%2Fb?q=a+b&r={}|^`\"<>'/../x HTTP/1.0\r\n")) << requests[0];
    EXPECT_TRUE(requests[1].starts_with("GET /?only=query HTTP/1.0\r\n")) << requests[1];
    EXPECT_TRUE(requests[2].starts_with("GET / HTTP/1.0\r\n")) << requests[2];
    EXPECT_TRUE(requests[3].starts_with("GET /p?name=\xD5\xC5 HTTP/1.0\r\n")) << requests[3];
}

struct BodyCase {
    const char* name;
    std::vector<std::string> headers;
    std::size_t bodySize;
};

TEST_F(HttpReadFileTest, WholeBodiesWithAndWithoutLength)
{
    const BodyCase cases[] = {
        {"Content-Length 5000", {"Content-Length: 5000"}, 5000},
        {"no Content-Length, body to the end", {}, 30000},
        {"Content-Length 200000", {"Content-Length: 200000"}, 200000},
        {"Content-Length beyond 64 bits, body to the end", {"Content-Length: 99999999999999999999999"}, 12345},
        {"empty body", {"Content-Length: 0"}, 0},
        {"HTTP/1.1 answer", {"Content-Length: 70000", "Connection: close"}, 70000},
    };
    for (const auto& c : cases) {
        const std::string body = Pattern(c.bodySize);
        LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", c.headers, body)));
        ASSERT_TRUE(server.Started());
        EXPECT_EQ(HttpReadFile(server.Url("/body")), Bytes(body)) << c.name;
    }
}

// libcurl refuses a response whose Content-Length is negative or not a number,
// as a malformed answer.
TEST_F(HttpReadFileTest, MalformedContentLengthGivesEmpty)
{
    for (const char* length : {"-1", "abc", "-"}) {
        LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {std::string("Content-Length: ") + length}, "body")));
        ASSERT_TRUE(server.Started());
        EXPECT_EQ(HttpReadFile(server.Url("/")), ByteSet()) << length;
    }
}

TEST_F(HttpReadFileTest, ErrorPageBodyIsTheResult)
{
    const std::string page = "<html><body><h1>404 Not Found</h1></body></html>\n";
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 404 Not Found",
                                              {"Content-Type: text/html", "Content-Length: " + std::to_string(page.size())},
                                              page)));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/missing.jpg")), Bytes(page));
}

TEST_F(HttpReadFileTest, BrokenConnectionKeepsWhatCameBefore)
{
    const std::string body = Pattern(8000);
    LoopbackServer server([&](ServerConnection& connection) {
        connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 8000"}, body.substr(0, 3000)));
    });
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/picture")), Bytes(body.substr(0, 3000)));
}

TEST_F(HttpReadFileTest, SlowBodyIsReadWhole)
{
    const std::string body = Pattern(5000);
    LoopbackServer server([&](ServerConnection& connection) {
        connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 5000"}, ""));
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            connection.Pause(150ms);
            connection.Send(body.substr(at, 1000));
        }
    });
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/slow")), Bytes(body));
}

TEST_F(HttpReadFileTest, StalledTransferEndsKeepingWhatArrived)
{
    HttpLimits limits;
    limits.paceWindow = 1s;
    SetHttpLimitsForTesting(limits);
    const std::string body = Pattern(1000);
    LoopbackServer stalledBody([&](ServerConnection& connection) {
        connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 1000"}, body.substr(0, 100)));
        connection.Pause(30s);
    });
    LoopbackServer silent([](ServerConnection& connection) { connection.Pause(30s); });
    ASSERT_TRUE(stalledBody.Started() && silent.Started());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpReadFile(stalledBody.Url("/stall")), Bytes(body.substr(0, 100)));
    EXPECT_EQ(HttpReadFile(silent.Url("/silent")), ByteSet());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(HttpReadFileTest, TrickledBodyEndsKeepingWhatArrived)
{
    HttpLimits limits;
    limits.paceWindow = 2s;
    SetHttpLimitsForTesting(limits);
    const std::string body = Pattern(1000);
    std::atomic<std::size_t> sent{0};
    // Two bytes every 100 ms: always some progress, but far below the slowest
    // rate a real link gives.
    LoopbackServer trickling([&](ServerConnection& connection) {
        if (!connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 1000"}, ""))) return;
        for (std::size_t at = 0; at < body.size(); at += 2) {
            if (!connection.Send(body.substr(at, 2))) return;
            sent = at + 2;
            connection.Pause(100ms);
        }
    });
    ASSERT_TRUE(trickling.Started());

    const auto start = std::chrono::steady_clock::now();
    const ByteSet received = HttpReadFile(trickling.Url("/trickle"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), body.size());
    EXPECT_EQ(received, Bytes(body.substr(0, received.size())));
}

TEST_F(HttpReadFileTest, BodyStopsAtTheCap)
{
    HttpLimits limits;
    limits.bodyCap = 1000;
    SetHttpLimitsForTesting(limits);
    const std::string body = Pattern(50000);
    LoopbackServer withLength(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 50000"}, body)));
    LoopbackServer withoutLength(Answer(HttpResponse("HTTP/1.0 200 OK", {}, body)));
    ASSERT_TRUE(withLength.Started() && withoutLength.Started());
    EXPECT_EQ(HttpReadFile(withLength.Url("/big")), Bytes(body.substr(0, 1000)));
    EXPECT_EQ(HttpReadFile(withoutLength.Url("/big")), Bytes(body.substr(0, 1000)));
}

// An HTTP/1.0 request asks for no transfer coding, so one the server applies
// anyway is not undone: a few kilobytes on the wire must not become megabytes.
TEST_F(HttpReadFileTest, UnaskedTransferCodingIsKeptAsItArrived)
{
    HttpLimits limits;
    limits.bodyCap = 1u << 20;
    SetHttpLimitsForTesting(limits);
    const std::string zeros(8u << 20, '\0');
    const std::string gzip = Gzip(zeros);
    std::string chunked;
    for (std::size_t at = 0; at < gzip.size(); at += 1000) {
        const std::string piece = gzip.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    LoopbackServer gzipOnly(Answer(HttpResponse("HTTP/1.1 200 OK", {"Transfer-Encoding: gzip", "Connection: close"}, gzip)));
    LoopbackServer gzipChunked(
        Answer(HttpResponse("HTTP/1.1 200 OK", {"Transfer-Encoding: gzip, chunked", "Connection: close"}, chunked)));
    ASSERT_TRUE(gzipOnly.Started() && gzipChunked.Started());
    EXPECT_EQ(HttpReadFile(gzipOnly.Url("/bomb")), Bytes(gzip));
    EXPECT_EQ(HttpReadFile(gzipChunked.Url("/bomb")), Bytes(gzip));  // chunks are still joined
}

TEST_F(HttpReadFileTest, RedirectsAreFollowed)
{
    LoopbackServer server([](ServerConnection& connection) {
        const std::string target = connection.Target();
        if (target == "/dir/start") {
            connection.Send(HttpResponse("HTTP/1.0 302 Found", {"Location: next/../moved?x=1", "Content-Length: 4"}, "away"));
        } else if (target == "/dir/moved?x=1") {
            connection.Send(HttpResponse("HTTP/1.0 301 Moved", {"Location: /final"}, ""));
        } else {
            connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 6"}, "landed"));
        }
    });
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/dir/start")), Bytes("landed"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].starts_with("GET /dir/moved?x=1 HTTP/1.0\r\n")) << requests[1];
    EXPECT_TRUE(requests[2].starts_with("GET /final HTTP/1.0\r\n")) << requests[2];
}

TEST_F(HttpReadFileTest, EndlessRedirectsEndEmpty)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 302 Found", {"Location: /again", "Content-Length: 4"}, "loop")));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/again")), ByteSet());
    EXPECT_EQ(server.Connections(), static_cast<int>(CurrentHttpLimits().maxRedirects) + 1);
}

TEST_F(HttpReadFileTest, CredentialsGoOnlyWhereTheServerAsksForThem)
{
    LoopbackServer server([](ServerConnection& connection) {
        if (connection.Request().find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n") == std::string::npos) {
            connection.Send(HttpResponse("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"pictures\"", "Content-Length: 6"}, "denied"));
        } else {
            connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 7"}, "welcome"));
        }
    });
    ASSERT_TRUE(server.Started());
    const Text url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/private";
    EXPECT_EQ(HttpReadFile(url), Bytes("welcome"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
}

TEST_F(HttpReadFileTest, RefusedConnectionGivesEmpty)
{
    std::uint16_t closedPort = 0;
    {
        LoopbackServer gone(Answer(""));
        ASSERT_TRUE(gone.Started());
        closedPort = gone.Port();
    }
    EXPECT_EQ(HttpReadFile("http://127.0.0.1:" + std::to_string(closedPort) + "/"), ByteSet());
}

TEST_F(HttpReadFileTest, UrlsThatCannotBeFetchedTouchNoServer)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 2"}, "no")));
    ASSERT_TRUE(server.Started());
    const std::string port = std::to_string(server.Port());
    const Text urls[] = {
        "http://127.0.0.1:" + port + "/" + std::string(2047, 'a'),
        "http://127.0.0.1:" + port + "/?q=" + std::string(3000, 'b'),
        "http://" + std::string(128, 'u') + "@127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "x/",
        "http://127.0.0.1:99999/",
        "127.0.0.1:" + port + "/no-scheme",
        "//127.0.0.1:" + port + "/",
        "ftp://127.0.0.1:" + port + "/file",
        "gopher://127.0.0.1:" + port + "/",
        "file:///etc/passwd",
        "mailto:someone@127.0.0.1",
        "http:/127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/a b",
        "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
        // Credentials reach the request head through the answer to a challenge.
        "http://user\r\nX-Injected: 1@127.0.0.1:" + port + "/",
        "http://user:pass\nword@127.0.0.1:" + port + "/",
        "http://us\ter:x@127.0.0.1:" + port + "/",
        "http://user:x\x7F@127.0.0.1:" + port + "/",
    };
    for (const Text& url : urls) {
        EXPECT_EQ(HttpReadFile(url), ByteSet()) << url.substr(0, 80);
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpReadFileTest, LongestPathWithQueryStillFetches)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 2"}, "ok")));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(HttpReadFile(server.Url("/" + std::string(2046, 'a'))), Bytes("ok"));
}

TEST_F(HttpReadFileTest, EmptyUrlLeavesTheAgentAlone)
{
    HttpAgent& agent = HttpAgent::Instance();
    const bool wasOpen = agent.IsOpen();
    const int openings = agent.OpenCount();
    EXPECT_EQ(HttpReadFile(""), ByteSet());
    EXPECT_EQ(HttpReadFile(Text("\0http://127.0.0.1/", 18)), ByteSet());
    EXPECT_EQ(agent.IsOpen(), wasOpen);
    EXPECT_EQ(agent.OpenCount(), openings);
}

TEST_F(HttpReadFileTest, AgentIsOpenedOnceAndRetriedAfterAFailedOpening)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 3"}, "abc")));
    ASSERT_TRUE(server.Started());
    HttpAgent& agent = HttpAgent::Instance();
    agent.CloseForTesting();  // earlier tests in this process have opened it
    agent.FailNextOpeningForTesting();
    EXPECT_EQ(HttpReadFile(server.Url("/first")), ByteSet());
    EXPECT_FALSE(agent.IsOpen());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(HttpReadFile(server.Url("/second")), Bytes("abc"));
    EXPECT_EQ(HttpReadFile(server.Url("/third")), Bytes("abc"));
    EXPECT_TRUE(agent.IsOpen());
    EXPECT_EQ(agent.OpenCount(), 1);
}

TEST_F(HttpReadFileTest, PlainHttpWithoutPortUsesPort80)
{
    LoopbackServer server(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 4"}, "port")), 80);
    if (!server.Started()) GTEST_SKIP() << "cannot listen on 127.0.0.1:80 (not root, or the port is taken)";
    EXPECT_EQ(HttpReadFile("http://127.0.0.1/default"), Bytes("port"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << server.Requests()[0];
}

TEST_F(HttpReadFileTest, ProxyFromTheEnvironment)
{
    LoopbackServer proxy(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 7"}, "proxied")));
    LoopbackServer direct(Answer(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: 6"}, "direct")));
    ASSERT_TRUE(proxy.Started() && direct.Started());
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());

    setenv("http_proxy", proxyUrl.c_str(), 1);
    // The name is never looked up: only the proxy is contacted.
    EXPECT_EQ(HttpReadFile("http://pictures.invalid/zb/hf/toutu.php?id=2"), Bytes("proxied"));
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_TRUE(proxy.Requests()[0].starts_with("GET http://pictures.invalid/zb/hf/toutu.php?id=2 HTTP/1.0\r\n"))
        << proxy.Requests()[0];

    setenv("no_proxy", "127.0.0.1", 1);
    EXPECT_EQ(HttpReadFile(direct.Url("/bypass")), Bytes("direct"));
    EXPECT_EQ(proxy.Connections(), 1);
    ClearProxyEnvironment();
}

}  // namespace
