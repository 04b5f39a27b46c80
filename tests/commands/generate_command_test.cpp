// The generate command against a real server on loopback at the address that
// this test binary compiles in (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/loopback_server.h"
#include "support/names_table.h"

namespace {

// The server has to listen where the compiled-in address points, so this port and that address
// must change together.
constexpr int kPort = 18937;

// Answers every request with `body`; the server keeps the raw requests.
LoopbackServer::Script Answering(std::string body)
{
    // The body is captured by value because the script outlives Answering. Content-Length is its
    // byte count, so "picture bytes" gives 13.
    return [body](ServerConnection& connection) {
        connection.Send(HttpResponse("HTTP/1.0 200 OK", {"Content-Length: " + std::to_string(body.size())}, body));
    };
}

// The three controls that the command reads and writes.
class FakeWindow : public PropertyAccess {
public:
    FakeWindow(std::int32_t selection, Text name) : selection_(selection), name_(std::move(name)) {}
    // Only the three control and property pairs the command uses get an answer. Any other pair
    // yields monostate.
    PropertyValue ReadProperty(ControlName control, int number) const override
    {
        if (control == ControlName::离婚 && number == PropertyListSelection) return selection_;
        if (control == ControlName::名字 && number == PropertyEditText) return name_;
        if (control == ControlName::表白 && number == PropertyPicture) return picture;
        return std::monostate{};
    }
    // Only picture writes are kept. pictureWrites lets a test tell one write of an empty picture
    // apart from no write at all.
    void WriteProperty(ControlName control, int number, const PropertyValue& value) override
    {
        if (control == ControlName::表白 && number == PropertyPicture) {
            picture = std::get<ByteSet>(value);
            ++pictureWrites;
        }
    }

    // The picture starts non-empty so a test can see that the box was emptied, rather than left as
    // it was.
    ByteSet picture = ToByteSet("old picture");
    int pictureWrites = 0;

private:
    std::int32_t selection_;
    Text name_;
};

// Cuts the request at the first CRLF. If there is none, find gives npos and substr keeps the whole
// request.
std::string RequestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

}  // namespace

TEST(GenerateCommand, SendsTheTemplateAndTheEncodedName)
{
    LoopbackServer server(Answering("picture bytes"), kPort);
    ASSERT_TRUE(server.Started()) << "port " << kPort << " is taken";
    struct Row {
        std::int32_t selection;
        Text name;  // GB18030
        std::string target;
    };
    // Selection -1 with an empty name must ask for id=0 and an empty name. Each row of the names
    // table adds its position, its GB18030 name and the target it expects.
    std::vector<Row> rows{{-1, "", "/zb/hf/toutu.php?id=0&name="}};  // nothing selected
    for (const NameRow& name : ReadNamesTable()) rows.push_back({name.position, name.gb18030, name.Target()});
    for (const auto& row : rows) {
        FakeWindow window(row.selection, row.name);
        OnGenerateClicked(window);
        ASSERT_FALSE(server.Requests().empty());
        // Only the newest request is checked for each row. The size check after the loop confirms
        // exactly one request per row.
        EXPECT_EQ(RequestLine(server.Requests().back()), "GET " + row.target + " HTTP/1.0");
        EXPECT_EQ(window.picture, ToByteSet("picture bytes"));
    }
    EXPECT_EQ(server.Requests().size(), rows.size());
}

TEST(GenerateCommand, AFailedFetchEmptiesTheBox)
{
    // Nobody listens at the compiled-in address now.
    FakeWindow window(0, "x");
    // With no server listening, the fetch fails and the command writes the picture exactly once,
    // with an empty set.
    OnGenerateClicked(window);
    EXPECT_EQ(window.pictureWrites, 1);
    EXPECT_TRUE(window.picture.empty());
}
