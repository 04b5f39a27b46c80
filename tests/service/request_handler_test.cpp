#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "service/core/request_handler.h"
#include "tests/service/server_path.h"
#include "tests/service/stand_in_picture_maker.h"

namespace {

// The version follows Beast's encoding: 11 is HTTP/1.1, 10 is HTTP/1.0.
RequestHead Head(http::verb method, std::string target, unsigned version = 11)
{
    RequestHead request{method, target, version};
    return request;
}

std::string BodyOf(const Reply& reply)
{
    return std::string(reply.message.body().data(), reply.message.body().size());
}

// Pictures whose bytes name the request, so that tests can see what was asked for.
ByteSet EchoPicture(const PictureRequest& request)
{
    // Because the body is this text, a test can compare it directly and work out the expected tag
    // with MakePicture on the same bytes.
    return ToByteSet("picture " + std::to_string(request.templateId) + " " + request.name);
}

// Every answer goes the server's own way: cache first, then the drawing pool.
Reply AnswerRequest(const RequestHead& request, const MetricsText& metrics = {})
{
    // Both are static, so every call shares one server and one cache; tests that need their own
    // cache build a ServerPath themselves.
    static StandInPictureMaker echo(EchoPicture);
    static ServerPath server(echo);
    return server.Answer(request, metrics);
}

TEST(AnswerRequest, GivesThePictureWithCachingHeaders)
{
    const Reply reply = AnswerRequest(Head(http::verb::get, "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89"));
    EXPECT_EQ(reply.message.result(), http::status::ok);
    EXPECT_EQ(reply.message[http::field::content_type], "image/jpeg");
    EXPECT_EQ(BodyOf(reply), "picture 3 张三");
    EXPECT_EQ(reply.message[http::field::content_length], std::to_string(BodyOf(reply).size()));
    EXPECT_EQ(reply.message[http::field::etag], MakePicture(EchoPicture({3, "张三"}))->entityTag);
    // Browsers may keep a picture for a year and treat it as immutable, while shared caches keep
    // it for a day.
    EXPECT_EQ(reply.message[http::field::cache_control], "public, max-age=31536000, s-maxage=86400, immutable");
    // HTTP/1.1 with no Connection header stays open.
    EXPECT_TRUE(reply.message.keep_alive());
}

TEST(AnswerRequest, AnswersHeadWithTheHeadOfGetAndNoBody)
{
    const Reply get = AnswerRequest(Head(http::verb::get, "/zb/hf/toutu.php?id=1&name=a"));
    const Reply head = AnswerRequest(Head(http::verb::head, "/zb/hf/toutu.php?id=1&name=a"));
    EXPECT_EQ(head.message.result(), http::status::ok);
    EXPECT_EQ(head.message[http::field::content_length], get.message[http::field::content_length]);
    EXPECT_EQ(head.message[http::field::etag], get.message[http::field::etag]);
    // HEAD gives the same Content-Length and ETag as GET, but an empty body.
    EXPECT_EQ(head.message.body().size(), 0u);
}

TEST(AnswerRequest, AnswersAMatchingIfNoneMatchWithNotModified)
{
    const std::string tag = MakePicture(EchoPicture({1, "a"}))->entityTag;
    // The exact tag, its weak form, a list that contains it and "*" must each match, giving 304
    // with the tag and no body.
    for (const std::string& condition : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        RequestHead request = Head(http::verb::get, "/zb/hf/toutu.php?id=1&name=a");
        request.set(http::field::if_none_match, condition);
        const Reply reply = AnswerRequest(request);
        EXPECT_EQ(reply.message.result(), http::status::not_modified) << condition;
        EXPECT_EQ(reply.message[http::field::etag], tag);
        EXPECT_EQ(reply.message.body().size(), 0u);
    }
    RequestHead request = Head(http::verb::get, "/zb/hf/toutu.php?id=1&name=a");
    request.set(http::field::if_none_match, "\"stale\"");
    // A tag that matches nothing falls through to a full 200.
    EXPECT_EQ(AnswerRequest(request).message.result(), http::status::ok);
}

TEST(AnswerRequest, FollowsTheClientOnKeepAlive)
{
    // HTTP/1.0 closes unless the client sends keep-alive, HTTP/1.1 stays open unless it sends
    // close, and the reply echoes the request's version.
    EXPECT_FALSE(AnswerRequest(Head(http::verb::get, "/healthz", 10)).message.keep_alive());
    RequestHead keepAlive10 = Head(http::verb::get, "/healthz", 10);
    keepAlive10.set(http::field::connection, "keep-alive");
    EXPECT_TRUE(AnswerRequest(keepAlive10).message.keep_alive());
    RequestHead close11 = Head(http::verb::get, "/healthz", 11);
    close11.set(http::field::connection, "close");
    EXPECT_FALSE(AnswerRequest(close11).message.keep_alive());
    const Reply reply = AnswerRequest(Head(http::verb::get, "/healthz", 10));
    EXPECT_EQ(reply.message.version(), 10u);
}

struct StatusCase {
    http::verb method;
    const char* target;
    http::status status;
};

class Statuses : public testing::TestWithParam<StatusCase> {};

TEST_P(Statuses, ComeWithASmallHtmlPageOrTheirBody)
{
    const Reply reply = AnswerRequest(Head(GetParam().method, GetParam().target));
    EXPECT_EQ(reply.message.result(), GetParam().status);
    const std::string body = BodyOf(reply);
    // Only error replies are checked: a short HTML page naming the status number, with no-store so
    // no cache keeps an error.
    if (reply.message.result() != http::status::ok) {
        EXPECT_EQ(reply.message[http::field::content_type], "text/html; charset=utf-8");
        EXPECT_NE(body.find(std::to_string(static_cast<unsigned>(GetParam().status))), std::string::npos);
        EXPECT_LT(body.size(), 512u);
        EXPECT_EQ(reply.message[http::field::cache_control], "no-store");
    }
}

// Routing comes before the query and the method: an unknown path such as toutu.php/x gives 404,
// while a known path gets 405 for POST, PUT, DELETE or OPTIONS before its query is read.
INSTANTIATE_TEST_SUITE_P(
    Requests, Statuses,
    testing::Values(StatusCase{http::verb::get, "/healthz", http::status::ok},
                    StatusCase{http::verb::head, "/healthz", http::status::ok},
                    StatusCase{http::verb::get, "http://example.test/zb/hf/toutu.php?id=2&name=b", http::status::ok},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php?id=9&name=b", http::status::bad_request},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php?name=b", http::status::bad_request},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php?id=1", http::status::bad_request},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php?id=1&name=%E5%BC", http::status::bad_request},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php?id=1&name=%ZZ", http::status::bad_request},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php", http::status::bad_request},
                    StatusCase{http::verb::get, "/index.html", http::status::not_found},
                    StatusCase{http::verb::get, "/zb/hf/toutu.php/x?id=1&name=", http::status::not_found},
                    StatusCase{http::verb::post, "/zb/hf/toutu.php?id=1&name=", http::status::method_not_allowed},
                    StatusCase{http::verb::put, "/healthz", http::status::method_not_allowed},
                    StatusCase{http::verb::delete_, "/", http::status::method_not_allowed},
                    StatusCase{http::verb::options, "*", http::status::method_not_allowed}));

TEST(AnswerRequest, RoutesMetricsPageAndPageFilesFromOneTable)
{
    // The metrics callable supplies the page's text; the reply passes it through unchanged.
    const MetricsText metrics = [] { return std::string("counters\n"); };
    const Reply counters = AnswerRequest(Head(http::verb::get, "/metrics?x=1"), metrics);
    EXPECT_EQ(BodyOf(counters), "counters\n");
    EXPECT_EQ(counters.message[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(AnswerRequest(Head(http::verb::head, "/metrics"), metrics).message.body().size(), 0u);
    // Without counters to give there is no metrics page.
    EXPECT_EQ(AnswerRequest(Head(http::verb::get, "/metrics")).message.result(), http::status::not_found);

    const Reply page = AnswerRequest(Head(http::verb::get, "http://example.test/"));
    EXPECT_EQ(page.message.result(), http::status::ok);
    EXPECT_EQ(page.message[http::field::content_type], "text/html; charset=utf-8");
    const std::string html = BodyOf(page);
    // Each page file's path is taken from the HTML: from the "/" inside the attribute up to the
    // closing quote. It must route as PageFile, stop routing once a character is added, and be
    // served with 200.
    for (const std::string attribute : {"href=\"/manifest-", "href=\"/icon-192-"}) {
        const std::size_t at = html.find(attribute);
        ASSERT_NE(at, std::string::npos) << attribute;
        // attribute.find('/') is the offset of the path within the attribute, 6 for
        // href="/manifest-, so start points at the path's first character.
        const std::size_t start = at + attribute.find('/');
        const std::string path = html.substr(start, html.find('"', start) - start);
        EXPECT_EQ(RouteOf(path), Route::PageFile) << path;
        EXPECT_EQ(RouteOf(path + "x"), Route::Unknown) << path;
        EXPECT_EQ(AnswerRequest(Head(http::verb::get, path)).message.result(), http::status::ok);
    }
}

TEST(AnswerRequest, NamesTheAllowedMethodsIn405)
{
    const Reply reply = AnswerRequest(Head(http::verb::post, "/healthz"));
    EXPECT_EQ(reply.message[http::field::allow], "GET, HEAD");
}

TEST(AnswerRequest, Gives500WhenThePictureCannotBeDrawn)
{
    // Both a maker that throws and one that returns no bytes must give 500 with no-store. Each
    // gets a fresh ServerPath so that its cache can be shown to stay empty.
    StandInPictureMaker throwing([](const PictureRequest&) -> ByteSet { throw std::runtime_error("no fonts"); });
    StandInPictureMaker empty([](const PictureRequest&) { return ByteSet{}; });
    for (PictureMaker* maker : std::initializer_list<PictureMaker*>{&throwing, &empty}) {
        ServerPath server(*maker);
        const Reply reply = server.Answer(Head(http::verb::get, "/zb/hf/toutu.php?id=1&name=a"));
        EXPECT_EQ(reply.message.result(), http::status::internal_server_error);
        EXPECT_EQ(reply.message[http::field::cache_control], "no-store");
        EXPECT_EQ(server.Store().Cache().Count(), 0u);
    }
}

TEST(AnswerRequest, ShowsThePictureTheFormAsksForOrAnEmptyForm)
{
    struct Case {
        std::string_view target;
        std::string_view pictureUrl;  // empty: the form as on arrival
    };
    // The picture URL is rebuilt, not copied: a missing id becomes 1, escapes come out upper-case,
    // and the "&" is written as "&amp;" inside the HTML attribute. A missing name, a bad escape
    // even under an unknown key, or invalid UTF-8 leaves the form empty with no picture.
    const Case cases[] = {
        {"/?name=%E5%BC%A0&id=3", "/zb/hf/toutu.php?id=3&amp;name=%E5%BC%A0"},
        {"/?name=a", "/zb/hf/toutu.php?id=1&amp;name=a"},
        // A key given twice counts as given last; an id that names no greeting is passed over.
        {"/?id=2&name=a&name=b", "/zb/hf/toutu.php?id=2&amp;name=b"},
        {"/?id=2&id=9&name=a", "/zb/hf/toutu.php?id=2&amp;name=a"},
        {"/?%6Eame=a", "/zb/hf/toutu.php?id=1&amp;name=a"},
        {"/?id=2", ""},
        {"/?who=%zz&name=a", ""},
        {"/?name=%FF", ""},
    };
    for (const Case& c : cases) {
        const std::string page = BodyOf(AnswerRequest(Head(http::verb::get, std::string(c.target))));
        constexpr std::string_view kImage = "<img id=\"picture\" src=\"";
        const std::size_t src = page.find(kImage);
        if (c.pictureUrl.empty()) {
            EXPECT_EQ(src, std::string::npos) << c.target;
            continue;
        }
        ASSERT_NE(src, std::string::npos) << c.target;
        // The closing quote is compared too, so a URL that merely begins with the expected one
        // fails.
        EXPECT_EQ(page.substr(src + kImage.size(), c.pictureUrl.size() + 1), std::string(c.pictureUrl) + "\"") << c.target;
    }
}

TEST(AnswerRequest, NeverEchoesTheRequestIntoItsPages)
{
    // Markup put into the path must not come back in the page.
    const Reply reply = AnswerRequest(Head(http::verb::get, "/<script>?id=1"));
    EXPECT_EQ(BodyOf(reply).find("<script>"), std::string::npos);
}

}  // namespace
