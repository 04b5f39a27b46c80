// The server over real loopback sockets, with a stand-in for the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "service/greeting/draw_cost.h"
#include "service/core/event_counters.h"
#include "service/core/http_server.h"
#include "service/core/request_handler.h"
#include "tests/service/stand_in_picture_maker.h"

namespace net = boost::asio;
using net::ip::tcp;
using namespace std::chrono_literals;

namespace {

using Answer = http::response<http::string_body>;

class ServerTest : public testing::Test {
protected:
    // Two loops unless the test asks for another number.
    void StartServer(ServerOptions options = {}, int threads = 2)
    {
        options.endpoint = {net::ip::make_address("127.0.0.1"), 0};
        options.threads = threads;
        server_ = std::make_unique<HttpServer>(
            options,
            [this](const RequestHead& request, const ParsedRequest& parsed, const Respond& respond) {
                AnswerRequest(request, parsed, store_, drawing_, respond);
            },
            [this](const RequestRecord& record) {
                std::lock_guard lock(logMutex_);
                log_.push_back(std::string(record.method) + " " + std::string(record.target) + " " +
                               std::to_string(record.status) + " " + std::to_string(record.bodyBytes) +
                               (record.atConnectionLimit ? " connection_limit" : ""));
            });
        server_->Start();
    }

    tcp::socket Connect()
    {
        tcp::socket socket(io_);
        socket.connect(server_->LocalEndpoint());
        return socket;
    }

    // A new connection that has asked for the picture of template 1 and `name`.
    tcp::socket AskForPicture(const std::string& name)
    {
        tcp::socket socket = Connect();
        net::write(socket, net::buffer("GET /zb/hf/toutu.php?id=1&name=" + name + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        return socket;
    }

    // No test may hang on a server that does not answer. A receive time-out on
    // the socket does not help: Asio's blocking read waits on in poll() once a
    // recv() has timed out. A test that has not ended after 60 s ends the process.
    void SetUp() override
    {
        watchdog_ = std::jthread([](std::stop_token stop) {
            std::mutex mutex;
            std::unique_lock lock(mutex);
            if (std::condition_variable_any().wait_for(lock, stop, 60s, [] { return false; }) ||
                stop.stop_requested()) {
                return;
            }
            const auto* test = testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "%s.%s has not ended after 60 s: an answer that never came\n",
                         test ? test->test_suite_name() : "?", test ? test->name() : "?");
            std::abort();
        });
    }

    static Answer ReadAnswer(tcp::socket& socket, boost::beast::flat_buffer& buffer)
    {
        Answer answer;
        http::read(socket, buffer, answer);
        return answer;
    }

    // Everything the server sends until it closes the connection.
    static std::string ReadToClose(tcp::socket& socket)
    {
        std::string received;
        boost::system::error_code error;
        char chunk[4096];
        while (!error) {
            const std::size_t n = socket.read_some(net::buffer(chunk), error);
            received.append(chunk, n);
        }
        EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset) << error.message();
        return received;
    }

    // Polls until `condition` holds, for at most 10 s: the server's own state
    // decides when a test goes on, not a guess at how long it takes.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Far more than the socket buffers of both ends hold together.
    static constexpr std::size_t kLargePicture = 16u << 20;

    // The stand-in drawing: notes each name it begins, and holds the drawing of a
    // name that starts with "held" until the test releases the drawings. A name
    // that starts with "throws" throws, one with "blank" gives no bytes (the
    // painter's failure), one with "large" gives kLargePicture bytes.
    ByteSet Draw(const PictureRequest& picture)
    {
        {
            std::lock_guard lock(drawMutex_);
            drawingsBegun_.push_back(picture.name);
            drawChanged_.notify_all();
        }
        if (picture.name.starts_with("throws")) throw std::runtime_error("the drawing failed");
        if (picture.name.starts_with("blank")) return {};
        if (picture.name.starts_with("large")) return ByteSet(kLargePicture, 'j');
        std::unique_lock lock(drawMutex_);
        if (picture.name.starts_with("held")) drawChanged_.wait(lock, [this] { return drawingsReleased_; });
        return ToByteSet("picture " + std::to_string(picture.templateId) + " " + StandInAsDrawn(picture.name));
    }

    std::size_t DrawingsBegunOf(const std::string& name)
    {
        std::lock_guard lock(drawMutex_);
        return static_cast<std::size_t>(std::count(drawingsBegun_.begin(), drawingsBegun_.end(), name));
    }

    bool WaitForDrawingOf(const std::string& name)
    {
        std::unique_lock lock(drawMutex_);
        return drawChanged_.wait_for(lock, 10s, [&] {
            return std::find(drawingsBegun_.begin(), drawingsBegun_.end(), name) != drawingsBegun_.end();
        });
    }

    void ReleaseDrawings()
    {
        std::lock_guard lock(drawMutex_);
        drawingsReleased_ = true;
        drawChanged_.notify_all();
    }

    // Whether the server's threads end within `bound`. Wait() goes on beside the
    // test, which releases whatever still holds the server before waiting again.
    bool WaitEndsWithin(std::chrono::seconds bound)
    {
        waiting_ = std::async(std::launch::async, [this] { server_->Wait(); });
        return waiting_.wait_for(bound) == std::future_status::ready;
    }

    void FinishWaiting()
    {
        if (waiting_.valid()) waiting_.get();
    }

    std::vector<std::string> Log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    void TearDown() override
    {
        // Drawings still under way answer into the server's loops, so the pool
        // ends before the server goes away.
        ReleaseDrawings();
        if (server_) {
            server_->Stop();
            FinishWaiting();
            server_->Wait();
        }
        drawing_.Stop();
        watchdog_.request_stop();
    }

    net::io_context io_;
    std::mutex drawMutex_;
    std::condition_variable drawChanged_;
    std::vector<std::string> drawingsBegun_;
    bool drawingsReleased_ = false;
    // A stand-in for the drawing whose bytes name the request. Like the painter
    // with characters that no face has, it leaves out every "~".
    static std::string StandInAsDrawn(const std::string& name)
    {
        std::string drawn = name;
        std::erase(drawn, '~');
        return drawn;
    }
    StandInPictureMaker maker_{[this](const PictureRequest& picture) { return Draw(picture); }, StandInAsDrawn};
    PictureStore store_{1u << 20, maker_};
    static constexpr int kQueueLimit = 4;
    // The queue is bounded by estimated work: room for kQueueLimit pictures of
    // names like "queued0", and not for one more.
    DrawingPool drawing_{1, (kQueueLimit + 0.5) * EstimatedDrawMilliseconds(PictureRequest{1, "queued0"})};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::jthread watchdog_;
    std::future<void> waiting_;
    // Last, so that it stops before what its threads use goes away.
    std::unique_ptr<HttpServer> server_;
};

TEST_F(ServerTest, KeepsAnHttp11ConnectionForSeveralAndPipelinedRequests)
{
    StartServer();
    tcp::socket socket = Connect();
    boost::beast::flat_buffer buffer;
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=1&name=a HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(socket, buffer).body(), "picture 1 a");
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=2&name=b HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "GET /zb/hf/toutu.php?id=3&name=c HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(socket, buffer).body(), "picture 2 b");
    http::response_parser<http::string_body> head;
    head.skip(true);  // a HEAD answer has a Content-Length but no body
    http::read(socket, buffer, head);
    EXPECT_EQ(head.get().result(), http::status::ok);
    EXPECT_EQ(head.get()[http::field::content_length], "3");
    const Answer last = ReadAnswer(socket, buffer);
    EXPECT_EQ(last.body(), "picture 3 c");
    EXPECT_TRUE(last.keep_alive());
}

TEST_F(ServerTest, AnswersHttp10ThenCloses)
{
    StartServer();
    tcp::socket socket = Connect();
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=4&name=%E5%BC%A0 HTTP/1.0\r\nAccept: */*\r\n\r\n")));
    const std::string received = ReadToClose(socket);
    EXPECT_EQ(received.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Content-Length: 13\r\n"), std::string::npos);
    EXPECT_EQ(received.substr(received.size() - 13), "picture 4 张");
}

struct BadRequest {
    std::string name;
    std::string bytes;
    int status;
};

TEST_F(ServerTest, AnswersBadRequestsWithTheirStatusAndCloses)
{
    StartServer();
    const std::string longTarget = "/zb/hf/toutu.php?id=1&name=" + std::string(5000, 'a');
    const std::string hugeTarget = "/zb/hf/toutu.php?id=1&name=" + std::string(20000, 'a');
    std::string manyFields;
    for (int i = 0; i < 200; ++i) manyFields += "X-Field-" + std::to_string(i) + ": " + std::string(60, 'v') + "\r\n";
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<BadRequest> cases = {
        {"target over the target limit", "GET " + longTarget + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"request line over the head limit", "GET " + hugeTarget + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"header fields over the head limit", "GET /healthz HTTP/1.1\r\n" + manyFields + "\r\n", 431},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"broken version", "GET /healthz HTTP/1.x\r\n\r\n", 400},
        {"space in target", "GET /zb hf HTTP/1.1\r\n\r\n", 400},
        {"bad header line", "GET /healthz HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"GET with a body", "GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody", 400},
        // The service takes no bodies at all, so whatever announces one is refused
        // before the method is looked at.
        {"POST with a body", "POST /zb/hf/toutu.php HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nid=1&name=a", 400},
        {"chunked PUT", "PUT /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", 400},
        // A transfer coding that does not end in chunked leaves the body's end
        // unknown; reading what follows as the next request would let a client
        // hide a request from whatever sits in front of the service.
        {"gzip coding", "GET /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, 400},
        {"identity coding", "GET /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n" + smuggled, 400},
        {"chunked then gzip", "GET /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, 400},
        {"unknown coding", "GET /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n" + smuggled, 400},
        {"HTTP/1.0 with a coding", "GET /healthz HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, 400},
        {"HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n\r\n" + smuggled, 400},
        {"two Host fields", "GET /healthz HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + smuggled, 400},
        {"HTTP/1.0 with two Host fields", "GET /healthz HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n" + smuggled, 400},
    };
    for (const BadRequest& bad : cases) {
        SCOPED_TRACE(bad.name);
        tcp::socket socket = Connect();
        boost::system::error_code ignored;
        net::write(socket, net::buffer(bad.bytes), ignored);
        const std::string received = ReadToClose(socket);
        EXPECT_EQ(received.substr(8, 4), " " + std::to_string(bad.status)) << received.substr(0, 200);
        if (received.starts_with("HTTP/1.1")) {
            EXPECT_NE(received.find("Connection: close"), std::string::npos);
        }
        EXPECT_NE(received.find("<html>"), std::string::npos);
        EXPECT_EQ(received.find("HTTP/1.", 1), std::string::npos) << "a second answer followed";
    }
}

TEST_F(ServerTest, LimitsAHeadThatArrivesInPieces)
{
    StartServer();
    // About 11 KB, over the 8 KB head limit: first a part that ends in the middle
    // of a field, then the rest, which alone would fit.
    std::string fields;
    for (int i = 0; i < 160; ++i) fields += "X-Field-" + std::to_string(i) + ": " + std::string(60, 'v') + "\r\n";
    const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
    ASSERT_GT(head.size() - 4000, 0u);
    ASSERT_LT(head.size() - 4000, 8192u);
    tcp::socket socket = Connect();
    net::write(socket, net::buffer(head.substr(0, 4000)));
    std::this_thread::sleep_for(100ms);
    boost::system::error_code error;
    net::write(socket, net::buffer(head.substr(4000)), error);
    const std::string received = ReadToClose(socket);
    EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 431") << received.substr(0, 200);
}

TEST_F(ServerTest, CutsOffAClientThatSendsItsRequestTooSlowly)
{
    ServerOptions options;
    options.requestTimeout = 1s;
    StartServer(options);
    tcp::socket socket = Connect();
    // One byte every 100 ms, each well within the timeout, would take over 5 s
    // for the whole request; the server ends the connection once the timeout
    // has passed since it began waiting for the request, without an answer.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(10, 'z') + "\r\n\r\n";
    boost::system::error_code error;
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < request.size() && !closed && !error; ++sent) {
        net::write(socket, net::buffer(&request[sent], 1), error);
        // Readable means the server closed it: it sends nothing else here.
        pollfd closing{socket.native_handle(), POLLIN, 0};
        closed = ::poll(&closing, 1, 100) == 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(closed || error) << "the whole request was sent without a cut-off";
    if (!error) {
        EXPECT_EQ(ReadToClose(socket), "");
    }
    EXPECT_GT(elapsed, options.requestTimeout / 2);
    EXPECT_LT(elapsed, 2 * options.requestTimeout);
}

TEST_F(ServerTest, ClosesIdleKeepAliveConnections)
{
    ServerOptions options;
    options.requestTimeout = 300ms;
    StartServer(options);
    tcp::socket socket = Connect();
    boost::beast::flat_buffer buffer;
    net::write(socket, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(socket, buffer).body(), "ok\n");
    EXPECT_EQ(ReadToClose(socket), "");
}

TEST_F(ServerTest, TurnsAwayConnectionsOnlyWhenEverySlotIsBusy)
{
    ServerOptions options;
    options.maxConnections = 2;
    StartServer(options);
    // Requests under way, their heads not complete yet: these slots are busy.
    std::vector<tcp::socket> held;
    for (int i = 0; i < 2; ++i) held.push_back(Connect());
    ASSERT_TRUE(WaitUntil([this] { return server_->IdleConnections() == 2; }));
    for (tcp::socket& socket : held) net::write(socket, net::buffer(std::string("GET /healthz HTTP/1.1\r\n")));
    // Once the server has read the partial heads, neither is idle any more.
    ASSERT_TRUE(WaitUntil([this] { return server_->IdleConnections() == 0; }));
    const auto refusedBefore = Counters().connectionsRefused.load();
    tcp::socket extra = Connect();
    EXPECT_EQ(ReadToClose(extra).substr(0, 12), "HTTP/1.1 503");
    EXPECT_EQ(Counters().connectionsRefused.load(), refusedBefore + 1);

    held.front().close();  // a freed place is given to the next client
    ASSERT_TRUE(WaitUntil([this] { return server_->ActiveConnections() == 1; }));
    tcp::socket next = Connect();
    boost::beast::flat_buffer buffer;
    net::write(next, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(next, buffer).result(), http::status::ok);
    net::write(held.back(), net::buffer(std::string("Host: x\r\n\r\n")));  // the other request goes on
    boost::beast::flat_buffer heldBuffer;
    EXPECT_EQ(ReadAnswer(held.back(), heldBuffer).result(), http::status::ok);

    // The refusal is an answer like any other: logged once, under its own label.
    server_->Stop();
    server_->Wait();
    const std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "- - 503 5 connection_limit"), 1);
}

TEST_F(ServerTest, ClosesTheLongestIdleConnectionsToMakeRoom)
{
    ServerOptions options;
    options.maxConnections = 3;
    StartServer(options);
    // Every connection there, and `idle` of them waiting for a request.
    const auto waitForConnections = [this](std::size_t count, std::size_t idle) {
        return WaitUntil([&] { return server_->ActiveConnections() == count && server_->IdleConnections() == idle; });
    };
    const auto health = [](tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        net::write(socket, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
        return ReadAnswer(socket, buffer).result();
    };
    const auto evictedBefore = Counters().connectionsEvicted.load();
    tcp::socket keptAlive = Connect();  // idle after its answer, the longest
    ASSERT_EQ(health(keptAlive), http::status::ok);
    ASSERT_TRUE(waitForConnections(1, 1));
    tcp::socket silent = Connect();  // has not started a request
    ASSERT_TRUE(waitForConnections(2, 2));
    tcp::socket started = Connect();  // a request under way
    ASSERT_TRUE(waitForConnections(3, 3));
    net::write(started, net::buffer(std::string("GET /healthz HTTP/1.1\r\n")));
    ASSERT_TRUE(waitForConnections(3, 2));

    tcp::socket first = Connect();
    EXPECT_EQ(health(first), http::status::ok);
    EXPECT_EQ(ReadToClose(keptAlive), "");
    tcp::socket second = Connect();
    EXPECT_EQ(health(second), http::status::ok);
    EXPECT_EQ(ReadToClose(silent), "");
    EXPECT_EQ(Counters().connectionsEvicted.load(), evictedBefore + 2);

    net::write(started, net::buffer(std::string("Host: x\r\n\r\n")));
    boost::beast::flat_buffer buffer;
    EXPECT_EQ(ReadAnswer(started, buffer).result(), http::status::ok);
}

TEST_F(ServerTest, AnswersHealthAndCachedPicturesWhileAPictureIsDrawn)
{
    StartServer({}, 1);  // one loop, as the service runs under systemd
    boost::beast::flat_buffer buffer;
    tcp::socket other = Connect();
    net::write(other, net::buffer(std::string("GET /zb/hf/toutu.php?id=1&name=cached HTTP/1.1\r\nHost: x\r\n\r\n")));
    ASSERT_EQ(ReadAnswer(other, buffer).result(), http::status::ok);

    // The drawing goes on until the other answers have come: were they to wait
    // for it, they would never come. The bench measures how long they take.
    tcp::socket slow = Connect();
    net::write(slow, net::buffer(std::string("GET /zb/hf/toutu.php?id=2&name=held HTTP/1.1\r\nHost: x\r\n\r\n")));
    ASSERT_TRUE(WaitForDrawingOf("held"));
    net::write(other, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                                              "GET /zb/hf/toutu.php?id=1&name=cached HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(other, buffer).body(), "ok\n");
    EXPECT_EQ(ReadAnswer(other, buffer).body(), "picture 1 cached");

    ReleaseDrawings();
    boost::beast::flat_buffer slowBuffer;
    EXPECT_EQ(ReadAnswer(slow, slowBuffer).body(), "picture 2 held");
}

TEST_F(ServerTest, RefusesPicturesWith503WhileTheDrawingQueueIsFull)
{
    StartServer();
    std::vector<tcp::socket> drawn;
    drawn.push_back(AskForPicture("held-first"));
    ASSERT_TRUE(WaitForDrawingOf("held-first"));  // the one drawing thread has taken it
    for (int i = 0; i < kQueueLimit; ++i) drawn.push_back(AskForPicture("queued" + std::to_string(i)));
    ASSERT_TRUE(WaitUntil([this] { return drawing_.Waiting() == std::size_t{kQueueLimit}; }));

    tcp::socket refused = AskForPicture("one-too-many");
    boost::beast::flat_buffer buffer;
    const Answer busy = ReadAnswer(refused, buffer);
    EXPECT_EQ(busy.result(), http::status::service_unavailable);
    EXPECT_EQ(busy[http::field::retry_after], "1");
    EXPECT_TRUE(busy.keep_alive());
    net::write(refused, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(refused, buffer).result(), http::status::ok);

    ReleaseDrawings();
    for (tcp::socket& socket : drawn) {
        boost::beast::flat_buffer drawnBuffer;
        EXPECT_EQ(ReadAnswer(socket, drawnBuffer).result(), http::status::ok);
    }
}

TEST_F(ServerTest, AnswersAFailedDrawingWith500AndGoesOn)
{
    // The way the service answers: the drawing on the pool's thread, the answer
    // sent from there into the connection's loop.
    StartServer();
    tcp::socket socket = Connect();
    boost::beast::flat_buffer buffer;
    const std::uint64_t drawnBefore = store_.Drawn();
    // Each twice: a picture that failed is not kept, and is drawn again.
    for (const std::string name : {"throws", "blank", "throws", "blank"}) {
        net::write(socket, net::buffer("GET /zb/hf/toutu.php?id=1&name=" + name + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const Answer failed = ReadAnswer(socket, buffer);
        EXPECT_EQ(failed.result(), http::status::internal_server_error) << name;
        EXPECT_NE(failed.body().find("could not be drawn"), std::string::npos) << name;
        EXPECT_TRUE(failed.keep_alive()) << name;
    }
    EXPECT_EQ(DrawingsBegunOf("throws"), 2u);
    EXPECT_EQ(DrawingsBegunOf("blank"), 2u);
    // The drawing thread is still there, and the connection still serves.
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=1&name=after HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(socket, buffer).body(), "picture 1 after");
    EXPECT_EQ(store_.Drawn() - drawnBefore, 1u);
}

TEST_F(ServerTest, EstimatesAndCachesThePictureAsItWillBeDrawn)
{
    StartServer();
    // A name whose first 120 characters are never drawn, then 120 distinct
    // ideographs that are: far more work than the queue has room for.
    std::string costly(120, '~');
    for (unsigned code = 0x4E00; code < 0x4E00 + 120; ++code) {
        char encoded[16];
        std::snprintf(encoded, sizeof encoded, "%%%02X%%%02X%%%02X", 0xE0 | code >> 12, 0x80 | (code >> 6 & 0x3F),
                      0x80 | (code & 0x3F));
        costly += encoded;
    }
    tcp::socket first = AskForPicture("held-first");
    ASSERT_TRUE(WaitForDrawingOf("held-first"));  // the one drawing thread has taken it
    tcp::socket queued = AskForPicture("queued0");
    ASSERT_TRUE(WaitUntil([this] { return drawing_.Waiting() == 1; }));
    tcp::socket refused = AskForPicture(costly);
    boost::beast::flat_buffer buffer;
    EXPECT_EQ(ReadAnswer(refused, buffer).result(), http::status::service_unavailable);
    ReleaseDrawings();
    for (tcp::socket* socket : {&first, &queued}) {
        boost::beast::flat_buffer drawnBuffer;
        EXPECT_EQ(ReadAnswer(*socket, drawnBuffer).result(), http::status::ok);
    }

    // Names that draw the same picture share one cache entry.
    const std::uint64_t drawnBefore = store_.Drawn();
    for (const char* name : {"cached", "~~cached~", "cac~hed"}) {
        tcp::socket socket = AskForPicture(name);
        EXPECT_EQ(ReadAnswer(socket, buffer).body(), "picture 1 cached") << name;
    }
    EXPECT_EQ(store_.Drawn() - drawnBefore, 1u);
}

TEST_F(ServerTest, StopsGracefullyFinishingTheAnswerUnderWay)
{
    StartServer();
    const std::string request = "GET /zb/hf/toutu.php?id=1&name=held-slow HTTP/1.1\r\nHost: x\r\n\r\n";
    // Answered once and idle since: it may simply be closed.
    tcp::socket idle = Connect();
    net::write(idle, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
    boost::beast::flat_buffer idleBuffer;
    EXPECT_EQ(ReadAnswer(idle, idleBuffer).result(), http::status::ok);
    // Connected, and its request comes only after the stop began: the client
    // asked in good time, so it is answered rather than cut off.
    tcp::socket fresh = Connect();
    tcp::socket busy = Connect();
    net::write(busy, net::buffer(request));
    ASSERT_TRUE(WaitUntil([this] { return server_->ActiveConnections() == 3; }));
    ASSERT_TRUE(WaitForDrawingOf("held-slow"));  // the drawing is under way
    server_->Stop();
    EXPECT_EQ(ReadToClose(idle), "");  // the stop has begun
    net::write(fresh, net::buffer(request));
    // Its picture waits behind the one being drawn, which goes on after the stop began.
    ASSERT_TRUE(WaitUntil([this] { return drawing_.Waiting() == 1; }));
    ReleaseDrawings();
    server_->Wait();

    for (tcp::socket* socket : {&busy, &fresh}) {
        const std::string received = ReadToClose(*socket);
        EXPECT_EQ(received.rfind("HTTP/1.1 200 OK", 0), 0u) << received;
        EXPECT_NE(received.find("Connection: close"), std::string::npos);
        EXPECT_NE(received.find("picture 1 held-slow"), std::string::npos);
    }
    EXPECT_THROW(Connect(), boost::system::system_error);
}

TEST_F(ServerTest, CutsOffAnAnswerStillUnderWayWhenTheDrainEnds)
{
    ServerOptions options;
    options.drainTimeout = 300ms;
    StartServer(options);
    tcp::socket busy = AskForPicture("held-at-stop");
    ASSERT_TRUE(WaitForDrawingOf("held-at-stop"));
    server_->Stop();
    // The drawing is held until the stop has ended: only the drain's cut-off can end it.
    EXPECT_TRUE(WaitEndsWithin(20s)) << "the stop waited for the answer beyond the drain";
    ReleaseDrawings();
    FinishWaiting();
    drawing_.Stop();  // its answer went to a loop that has ended
    server_.reset();
    EXPECT_EQ(ReadToClose(busy), "") << "the answer was sent after all";
}

TEST_F(ServerTest, CutsOffAClientThatDoesNotTakeItsAnswer)
{
    ServerOptions options;
    options.writeTimeout = 300ms;
    options.requestTimeout = 60s;  // so that only the write time-out can end the connection
    StartServer(options);
    // A small receive buffer, and an answer far larger than what both ends'
    // buffers hold: the server's write stays blocked while the client reads nothing.
    tcp::socket socket(io_);
    socket.open(tcp::v4());
    socket.set_option(net::socket_base::receive_buffer_size(4096));
    socket.connect(server_->LocalEndpoint());
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=1&name=large HTTP/1.1\r\nHost: x\r\n\r\n")));
    ASSERT_TRUE(WaitForDrawingOf("large"));
    ASSERT_TRUE(WaitUntil([this] { return server_->ActiveConnections() == 0; }))
        << "the connection is still open with its answer unsent";
    // What the kernel had taken before the cut still arrives, then the end.
    EXPECT_LT(ReadToClose(socket).size(), kLargePicture);
}

TEST_F(ServerTest, AStopEndsALingeringConnectionAtOnce)
{
    ServerOptions options;
    // Neither the linger nor the drain would end it within the bound below.
    options.lingerTime = 60s;
    options.drainTimeout = 30s;
    StartServer(options);
    tcp::socket socket = Connect();
    // A body is never read: the answer is 400, then the connection reads and
    // drops what follows for a while before it closes.
    net::write(socket, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc")));
    EXPECT_EQ(ReadToClose(socket).substr(0, 12), "HTTP/1.1 400");
    // Its answer sent and its sending side shut: lingering, idle.
    ASSERT_TRUE(WaitUntil([this] { return server_->ActiveConnections() == 1 && server_->IdleConnections() == 1; }));
    server_->Stop();
    EXPECT_TRUE(WaitEndsWithin(10s)) << "the stop waited for the linger";
    FinishWaiting();
    EXPECT_EQ(server_->ActiveConnections(), 0u);
}

TEST_F(ServerTest, ClosesANewConnectionThatStaysSilentOnceItStops)
{
    StartServer();
    tcp::socket silent = Connect();
    ASSERT_TRUE(WaitUntil([this] { return server_->ActiveConnections() == 1; }));
    server_->Stop();
    server_->Wait();  // within the short grace, not the request timeout
    EXPECT_EQ(ReadToClose(silent), "");
}

TEST_F(ServerTest, LogsEveryAnsweredRequest)
{
    StartServer();
    tcp::socket socket = Connect();
    boost::beast::flat_buffer buffer;
    net::write(socket, net::buffer(std::string("GET /zb/hf/toutu.php?id=2&name=x HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "GET /zb/hf/toutu.php?id=0&name=x HTTP/1.1\r\nHost: x\r\n\r\n")));
    ReadAnswer(socket, buffer);
    ReadAnswer(socket, buffer);
    socket.close();
    tcp::socket bad = Connect();
    net::write(bad, net::buffer(std::string("NONSENSE\r\n\r\n")));
    ReadToClose(bad);
    server_->Stop();
    server_->Wait();
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "GET /zb/hf/toutu.php?id=2&name=x 200 11");
    EXPECT_EQ(log[1].substr(0, 37), "GET /zb/hf/toutu.php?id=0&name=x 400 ");
    EXPECT_EQ(log[2].substr(0, 8), "- - 400 ");
}

}  // namespace
