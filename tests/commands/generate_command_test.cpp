// The generate command against a real server on loopback at the address that
// this test binary compiles in (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "support/loopback_server.h"

namespace {

constexpr int kPort = 18937;

// Answers every request with `body`; the server keeps the raw requests.
LoopbackServer::Script Answering(std::string body)
{
    return [body](ServerConnection& connection) {
        connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: " + std::to_string(body.size())}, body));
    };
}

// The three controls that the command reads and writes.
class FakeWindow : public PropertyAccess {
public:
    FakeWindow(std::int32_t selection, Text name) : selection_(selection), name_(std::move(name)) {}
    PropertyValue ReadProperty(ControlName control, int number) const override
    {
        if (control == ControlName::离婚 && number == PropertyListSelection) return selection_;
        if (control == ControlName::名字 && number == PropertyEditText) return name_;
        if (control == ControlName::表白 && number == PropertyPicture) return picture;
        return std::monostate{};
    }
    void WriteProperty(ControlName control, int number, const PropertyValue& value) override
    {
        if (control == ControlName::表白 && number == PropertyPicture) {
            picture = std::get<ByteSet>(value);
            ++pictureWrites;
        }
    }

    ByteSet picture = ToByteSet("old picture");
    int pictureWrites = 0;

private:
    std::int32_t selection_;
    Text name_;
};

std::string RequestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

}  // namespace

TEST(GenerateCommand, SendsTheTemplateAndTheEncodedName)
{
    LoopbackServer server(Answering("picture bytes"), kPort);
    ASSERT_TRUE(server.Started()) << "port " << kPort << " is taken";
    const struct {
        std::int32_t selection;
        Text name;  // GB18030
        const char* target;
    } rows[] = {
        {0, "", "/zb/hf/toutu.php?id=1&name="},
        {2, "\xD5\xC5\xC8\xFD", "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89"},
        {1, "\xD5\xC5\xC8\xFD a_b.c~", "/zb/hf/toutu.php?id=2&name=%E5%BC%A0%E4%B8%89%20a%5Fb.c%7E"},
        {3, "a b&c=d", "/zb/hf/toutu.php?id=4&name=a%20b%26c%3Dd"},
        {3, "A-1.5", "/zb/hf/toutu.php?id=4&name=A-1.5"},
        {-1, "", "/zb/hf/toutu.php?id=0&name="},  // nothing selected
        {0, "\xCD\xF5\xFE\x9F", "/zb/hf/toutu.php?id=1&name=%E7%8E%8B%E4%B6%AE"},  // 王䶮
        {1, "\x95\x32\x82\x36\x9A\x37\x86\x38", "/zb/hf/toutu.php?id=2&name=%F0%A0%80%80%F0%B0%BB%9E"},
        {2, "\xD5\xC5\x94\x39\xFC\x36", "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%F0%9F%98%80"},  // 张😀
    };
    for (const auto& row : rows) {
        FakeWindow window(row.selection, row.name);
        OnGenerateClicked(window);
        ASSERT_FALSE(server.Requests().empty());
        EXPECT_EQ(RequestLine(server.Requests().back()), std::string("GET ") + row.target + " HTTP/1.0");
        EXPECT_EQ(window.picture, ToByteSet("picture bytes"));
    }
    EXPECT_EQ(server.Requests().size(), std::size(rows));
}

TEST(GenerateCommand, AFailedFetchEmptiesTheBox)
{
    // Nobody listens at the compiled-in address now.
    FakeWindow window(0, "x");
    OnGenerateClicked(window);
    EXPECT_EQ(window.pictureWrites, 1);
    EXPECT_TRUE(window.picture.empty());
}
