// A second picture format takes its own way through the service: a PNG
// encoder of the test's own, registered with a renderer, answers the pictures
// a server on loopback is told to send as PNG; the reply says so, the pixels
// are the drawn canvas's, and the cache keeps them apart from the JPEGs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "jpeg_decode.h"
#include "service/core/drawing_pool.h"
#include "service/core/http_server.h"
#include "service/core/picture_store.h"
#include "service/core/request_handler.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/renderer.h"
#include "tests/service/png_test_encoder.h"
#include "tests/service/test_renderer.h"

namespace net = boost::asio;
using net::ip::tcp;

namespace {

using Answer = http::response<http::string_body>;

// The renderer is made once for the program, as the service has one: with the
// PNG encoder beside JPEG's.
Renderer& RendererWithPng()
{
    static Renderer* renderer = [] {
        Renderer* made = SourceRenderer().release();
        made->UseEncoder(PictureFormat::kPng, std::make_unique<PngTestEncoder>());
        return made;
    }();
    return *renderer;
}

ByteSet BytesOf(const std::string& body) { return ByteSet(body.begin(), body.end()); }

class SecondFormat : public testing::Test {
protected:
    void SetUp() override
    {
        ServerOptions options;
        options.endpoint = {net::ip::make_address("127.0.0.1"), 0};
        options.threads = 1;
        // A server that sends PNG where asked with a header of the test's: the
        // query names no format.
        server_ = std::make_unique<HttpServer>(
            options,
            [this](const RequestHead& request, const ParsedRequest& parsed, const Respond& respond) {
                ParsedRequest asked = parsed;
                if (request["X-Test-Format"] == "png") asked.format = PictureFormat::kPng;
                AnswerRequest(request, asked, store_, drawing_, respond);
            },
            nullptr);
        server_->Start();
    }

    Answer Get(const std::string& target, bool png)
    {
        tcp::socket socket(io_);
        socket.connect(server_->LocalEndpoint());
        const std::string head = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                                 (png ? "X-Test-Format: png\r\n" : "") + "\r\n";
        net::write(socket, net::buffer(head));
        boost::beast::flat_buffer buffer;
        Answer answer;
        http::read(socket, buffer, answer);
        return answer;
    }

    net::io_context io_;
    PictureStore store_{16u << 20, RendererWithPng()};
    DrawingPool drawing_{1, 300};
    std::unique_ptr<HttpServer> server_;  // last: stops before the rest goes away
};

TEST_F(SecondFormat, SendsTheDrawnPixelsAsPngWithItsType)
{
    struct Case {
        std::string query;
        PictureRequest request;
    };
    const Case cases[] = {
        {"id=3&name=%E5%BC%A0%E4%B8%89", {3, "张三"}},
        {"id=1&name=Zo%C3%AB&scale=2", {1, "Zoë", 2}},
        {"id=2&name=%E6%9E%97%F0%9F%98%8A&card=1", {2, "林😊", 1, true}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.query);
        const Answer answer = Get("/zb/hf/toutu.php?" + each.query, true);
        ASSERT_EQ(answer.result(), http::status::ok);
        EXPECT_EQ(answer[http::field::content_type], "image/png");
        const DecodedPng png = DecodePng(BytesOf(answer.body()));
        ASSERT_TRUE(png.ok);
        const QImage canvas = RendererWithPng().Paint(each.request).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(png.width, canvas.width());
        ASSERT_EQ(png.height, canvas.height());
        bool samePixels = true;
        for (int y = 0; y < canvas.height() && samePixels; ++y) {
            samePixels = std::equal(png.rgb.begin() + static_cast<std::ptrdiff_t>(y) * png.width * 3,
                                    png.rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * png.width * 3,
                                    canvas.constScanLine(y));
        }
        EXPECT_TRUE(samePixels);
    }
}

TEST_F(SecondFormat, CachesPngAndJpegOfOneRequestApart)
{
    const std::string target = "/zb/hf/toutu.php?id=4&name=%E9%99%88%E9%9D%99";
    const Answer png = Get(target, true);
    const Answer jpeg = Get(target, false);
    ASSERT_EQ(png.result(), http::status::ok);
    ASSERT_EQ(jpeg.result(), http::status::ok);
    EXPECT_EQ(jpeg[http::field::content_type], "image/jpeg");
    EXPECT_EQ(BytesOf(jpeg.body()), RendererWithPng().Render(PictureRequest{4, "陈静"}));
    EXPECT_TRUE(DecodeJpeg(BytesOf(jpeg.body())).ok);
    EXPECT_NE(png[http::field::etag], jpeg[http::field::etag]);
    EXPECT_EQ(store_.Drawn(), 2u);

    // Each again, from the cache, as first sent.
    const Answer pngAgain = Get(target, true);
    const Answer jpegAgain = Get(target, false);
    EXPECT_EQ(store_.Drawn(), 2u);
    EXPECT_EQ(store_.Hits(), 2u);
    EXPECT_EQ(pngAgain[http::field::content_type], "image/png");
    EXPECT_EQ(pngAgain.body(), png.body());
    EXPECT_EQ(jpegAgain[http::field::content_type], "image/jpeg");
    EXPECT_EQ(jpegAgain.body(), jpeg.body());
}

TEST(SecondFormatUnregistered, IsNotDrawnWithoutAnEncoder)
{
    const std::unique_ptr<Renderer> jpegOnly = SourceRenderer();
    EXPECT_THROW(jpegOnly->Render(PictureRequest{1, "张三", 1, false, PictureFormat::kPng}), PictureNotDrawn);
    EXPECT_THROW(jpegOnly->Render(PictureRequest{1, "张三", 1, true, PictureFormat::kPng}), PictureNotDrawn);
}

}  // namespace
