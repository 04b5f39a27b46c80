#include "service/core/web_page.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "encoding/percent_encode.h"
#include "service/core/content_hash.h"
#include "service/core/html_escape.h"
#include "service/core/picture_query.h"
#include "service/core/reply_builder.h"
#include "service/core/routes.h"
#include "service/greeting/picture_format.h"
#include "service/greeting/utf8.h"

namespace {

// The page is checked on every visit (a 304 when unchanged).
constexpr std::string_view kPageCaching = "no-cache";

std::string& PublicUrl()
{
    static std::string url;
    return url;
}

// What the form asks for: a template and a name, when the form was sent.
struct FormState {
    int templateId = LoadedGreetings().empty() ? 1 : LoadedGreetings().front().id;
    std::optional<std::string> name;  // UTF-8 as typed; none when no picture is asked for
};

// Reads the query the form sends ("name=...&id=N"). Whatever cannot be read
// leaves the form as on arrival rather than failing: the page is for people.
// A key given twice counts as given last.
FormState ReadForm(const ParsedRequest& request)
{
    if (request.malformedEscape) return {};
    FormState form;
    for (const QueryValue& id : request.id) {
        if (const std::optional<int> templateId = TemplateIdOf(*id.decoded)) form.templateId = *templateId;
    }
    for (const QueryValue& name : request.name) {
        if (!IsValidUtf8(*name.decoded)) return {};
        form.name = *name.decoded;
    }
    return form;
}

// The first `count` characters of well-formed UTF-8, as the script cuts a name.
std::string FirstCharacters(const std::string& utf8, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < utf8.size() && characters < count; ++characters) {
        end += Utf8SequenceLength(static_cast<unsigned char>(utf8[end]));
    }
    return utf8.substr(0, end);
}

// "id=N&name=..." for a template and a name given as UTF-8 bytes.
std::string PictureQueryOf(int templateId, std::string_view utf8Name)
{
    // Encoded as the window encodes its names; like the window's Text, the
    // name ends at its first zero byte.
    const std::string_view name = utf8Name.substr(0, utf8Name.find('\0'));
    return "id=" + std::to_string(templateId) + "&name=" + PercentEncode(name);
}

// The URL of the picture for a template and a name given as UTF-8 bytes.
std::string PictureUrl(int templateId, std::string_view utf8Name)
{
    return std::string(kPicturePath) + "?" + PictureQueryOf(templateId, utf8Name);
}

// The name and sentence a picture shows.
std::string WrittenText(int templateId, std::string_view utf8Name)
{
    const std::string name = NormalizeName(utf8Name);
    const Greeting* greeting = FindGreeting(templateId);
    const std::string sentence = greeting ? greeting->message : "";
    return name.empty() ? sentence : name + "，" + sentence;
}

// The text that stands for the picture.
std::string PictureDescription(int templateId, std::string_view utf8Name)
{
    return "写着“" + WrittenText(templateId, utf8Name) + "”的表白图片";
}

// What the page is for, in search results and link previews alike.
constexpr std::string_view kPageDescription = "写上名字，选好内容，生成一张表白图片。";

std::string Meta(std::string_view attribute, std::string_view key, std::string_view content)
{
    return "<meta " + std::string(attribute) + "=\"" + std::string(key) + "\" content=\"" + EscapeHtml(content) +
           "\">\n";
}

// The page's own title, as index.html has it: the empty form's link preview.
constexpr std::string_view kPageTitle = "表白 · 生成表白图片";

// What chats and social sites show for a link to the page: the picture's card
// (made for their 1.91:1 previews, which would crop the picture's ends off),
// for the empty form the first greeting's without a name. Absolute addresses
// come from the configured public address only, never from the request's Host
// header, which a client picks and a cache keeps: without one there is no image.
std::string LinkPreviews(const FormState& form)
{
    const int templateId = form.templateId;
    const std::string name = form.name.value_or("");
    std::string tags = Meta("property", "og:type", "website") +
                       Meta("property", "og:title", form.name ? WrittenText(templateId, name) : kPageTitle) +
                       Meta("property", "og:description", kPageDescription);
    const std::string& site = PublicUrl();
    if (site.empty()) return tags;
    tags += Meta("property", "og:url", site + (form.name ? "/?" + PictureQueryOf(templateId, name) : "/")) +
            Meta("property", "og:image", site + PictureUrl(templateId, name) + "&card=1") +
            Meta("property", "og:image:type", NamesOf(PictureFormat::kJpeg).mediaType) +
            Meta("property", "og:image:width", std::to_string(kCardWidth)) +
            Meta("property", "og:image:height", std::to_string(kCardHeight)) +
            Meta("property", "og:image:alt", PictureDescription(templateId, name)) +
            Meta("name", "twitter:card", "summary_large_image");
    return tags;
}

// How wide the picture is on the page, as page.css lays it out: a column of at
// most 48rem with 1rem of padding each side. The browser takes the smaller
// picture wherever its 752 pixels cover the device pixels of that width.
constexpr std::string_view kPictureSizes = "(min-width: 48rem) 46rem, calc(100vw - 2rem)";

// The picture at both the scales the service draws, by their widths.
std::string PictureSources(const std::string& url)
{
    return url + " 752w, " + url + "&scale=2 1504w";
}

// A radio button for each greeting, `checkedId`'s checked.
std::string GreetingChoices(int checkedId)
{
    std::string choices;
    for (const Greeting& greeting : LoadedGreetings()) {
        if (!choices.empty()) choices += "\n";
        choices += "<label><input type=\"radio\" name=\"id\" value=\"" + std::to_string(greeting.id) + "\"" +
                   (greeting.id == checkedId ? " checked" : "") + ">" + EscapeHtml(greeting.message) + "</label>";
    }
    return choices;
}

std::string RenderPage(FormState form)
{
    // The field takes twice the characters the service draws (see name-limit-units).
    if (form.name) form.name = FirstCharacters(*form.name, kMaxNameCharacters);
    const PageFiles& files = ThePageFiles();
    std::string picture = "<p class=\"hint\">写上名字，选好内容，按“生成”。</p>";
    if (form.name) {
        const std::string url = PictureUrl(form.templateId, *form.name);
        picture = "<img id=\"picture\" src=\"" + EscapeHtml(url) + "\" srcset=\"" + EscapeHtml(PictureSources(url)) +
                  "\" sizes=\"" + std::string(kPictureSizes) + "\" alt=\"" +
                  EscapeHtml(PictureDescription(form.templateId, *form.name)) + "\" width=\"752\" height=\"288\">";
    }
    std::vector<std::pair<std::string_view, std::string>> values = {
        {"page.css", std::string(files.style)},
        {"page.js", std::string(files.script)},
        {"manifest", files.manifest.path},
        {"icon-192.png", files.smallIcon.path},
        // maxlength counts UTF-16 units, two for a character outside the Basic
        // Multilingual Plane (most emoji): without script the field takes twice
        // the characters in units and the service draws the first ones; the
        // script counts characters.
        {"name-limit-units", std::to_string(2 * kMaxNameCharacters)},
        {"name-limit", std::to_string(kMaxNameCharacters)},
        {"name", EscapeHtml(form.name.value_or(""))},
        {"picture", std::move(picture)},
        {"picture-sizes", std::string(kPictureSizes)},
        // Opened with a picture (a shared link), the page shows it first: a
        // focused field would bring up a phone's keyboard over it.
        {"autofocus", form.name ? "" : " autofocus"},
        {"description", std::string(kPageDescription)},
        {"previews", LinkPreviews(form)},
        {"greetings", GreetingChoices(form.templateId)},
    };
    return FillIn(files.html, values);
}

Reply FileReply(const RequestHead& request, std::shared_ptr<const std::string> body, std::string_view contentType,
                std::string_view cacheControl, std::string_view entityTag)
{
    Reply reply = StartTaggedReply(request, entityTag, cacheControl);
    SetDocumentSecurityHeaders(reply, ThePageFiles().contentSecurityPolicy);
    if (reply.message.result() == http::status::not_modified) return reply;
    reply.message.set(http::field::content_type, contentType);
    const std::string_view bytes = *body;
    SetReplyBody(reply, bytes, std::move(body));
    return reply;
}

std::string TagOf(const std::string& body)
{
    return "\"" + ContentHashText(body.data(), body.size()) + "\"";
}

}  // namespace

void SetPagePublicUrl(std::string url)
{
    PublicUrl() = std::move(url);
}

Reply PageReply(const RequestHead& request, const ParsedRequest& parsed)
{
    static const auto kEmptyForm = std::make_shared<const std::string>(RenderPage({}));
    static const std::string kEmptyFormTag = TagOf(*kEmptyForm);
    const FormState form = ReadForm(parsed);
    if (!form.name) return FileReply(request, kEmptyForm, "text/html; charset=utf-8", kPageCaching, kEmptyFormTag);
    auto page = std::make_shared<const std::string>(RenderPage(form));
    const std::string tag = TagOf(*page);
    return FileReply(request, std::move(page), "text/html; charset=utf-8", kPageCaching, tag);
}

Reply PageFileReply(const RequestHead& request, const PageFile& file)
{
    // The file lives as long as the process: the reply needs no owner of its own.
    auto body = std::shared_ptr<const std::string>(std::shared_ptr<const void>(), &file.body);
    return FileReply(request, std::move(body), file.contentType, file.cacheControl, file.entityTag);
}
