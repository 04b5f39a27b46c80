#include "service/core/web_page.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "encoding/percent_encode.h"
#include "service/core/content_hash.h"
#include "service/core/csp_hash.h"
#include "service/core/html_escape.h"
#include "service/core/picture_query.h"
#include "service/core/reply_builder.h"
#include "service/core/routes.h"
#include "service/greeting/utf8.h"
#include "service/web/embedded_page.h"

namespace {

// Only our own origin, and of inline code only the page's own style and script,
// by their hashes. The picture is shown by its own address; 保存 hands the
// bytes to a download link by a blob: URL, which is no image source.
std::string ContentSecurityPolicy(std::string_view style, std::string_view script)
{
    return "default-src 'none'; script-src " + CspHashSource(script) + "; style-src " + CspHashSource(style) +
           "; img-src 'self'; connect-src 'self'; manifest-src 'self'; form-action 'self'; base-uri 'none'; "
           "frame-ancestors 'none'";
}
// The page is checked on every visit (a 304 when unchanged); the files it
// refers to by versioned names (manifest, icons) are kept a year.
constexpr std::string_view kPageCaching = "no-cache";
constexpr std::string_view kVersionedCaching = "public, max-age=31536000, immutable";

PageFile VersionedFile(std::string_view stem, std::string_view extension, std::string_view contentType,
                       std::string_view body)
{
    const std::string hash = ContentHashText(body.data(), body.size());
    return PageFile{"/" + std::string(stem) + "-" + hash.substr(0, 12) + std::string(extension),
                    std::string(contentType), std::string(kVersionedCaching), std::string(body), "\"" + hash + "\""};
}

PageFile VersionedFile(std::string_view stem, std::string_view extension, std::string_view contentType)
{
    return VersionedFile(stem, extension, contentType, EmbeddedPageFile(std::string(stem) + std::string(extension)));
}

std::string FillIn(std::string_view html, const std::vector<std::pair<std::string_view, std::string>>& values);

// The web app manifest (for adding the page to a home screen), naming its
// icons by their versioned paths.
PageFile Manifest(const PageFile& smallIcon, const PageFile& largeIcon)
{
    const std::string body = FillIn(EmbeddedPageFile("manifest.webmanifest"),
                                    {{"icon-192.png", smallIcon.path}, {"icon-512.png", largeIcon.path}});
    return VersionedFile("manifest", ".webmanifest", "application/manifest+json", body);
}

struct PageFiles {
    // The style and script go into the page itself: a page served by one
    // version behind a balancer never asks another version for a file of its
    // own, which that one would not have.
    std::string_view style = EmbeddedPageFile("page.css");
    std::string_view script = EmbeddedPageFile("page.js");
    std::string contentSecurityPolicy = ContentSecurityPolicy(style, script);
    PageFile smallIcon = VersionedFile("icon-192", ".png", "image/png");
    PageFile largeIcon = VersionedFile("icon-512", ".png", "image/png");
    PageFile manifest = Manifest(smallIcon, largeIcon);
    std::string_view html = EmbeddedPageFile("index.html");
};

const PageFiles& Files()
{
    static const PageFiles files;
    return files;
}

std::string& PublicUrl()
{
    static std::string url;
    return url;
}

// Puts each value in place of its "{{key}}" in the page's HTML.
std::string FillIn(std::string_view html, const std::vector<std::pair<std::string_view, std::string>>& values)
{
    std::string page;
    page.reserve(html.size() + 512);
    while (!html.empty()) {
        const std::size_t open = html.find("{{");
        const std::size_t close = open == std::string_view::npos ? open : html.find("}}", open);
        if (close == std::string_view::npos) break;
        page.append(html.substr(0, open));
        const std::string_view key = html.substr(open + 2, close - open - 2);
        for (const auto& [name, value] : values) {
            if (name == key) page.append(value);
        }
        html.remove_prefix(close + 2);
    }
    page.append(html);
    return page;
}

// What the form asks for: a template and a name, when the form was sent.
struct FormState {
    int templateId = 1;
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
    const std::string sentence(kGreetings[static_cast<std::size_t>(templateId - 1)].message);
    return name.empty() ? sentence : name + "，" + sentence;
}

// The text that stands for the picture.
std::string PictureDescription(int templateId, std::string_view utf8Name)
{
    return "写着“" + WrittenText(templateId, utf8Name) + "”的表白图片";
}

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
                       Meta("property", "og:description", "写上名字，选好内容，生成一张表白图片。");
    const std::string& site = PublicUrl();
    if (site.empty()) return tags;
    tags += Meta("property", "og:url", site + (form.name ? "/?" + PictureQueryOf(templateId, name) : "/")) +
            Meta("property", "og:image", site + PictureUrl(templateId, name) + "&card=1") +
            Meta("property", "og:image:type", "image/jpeg") +
            Meta("property", "og:image:width", std::to_string(kCardWidth)) +
            Meta("property", "og:image:height", std::to_string(kCardHeight)) +
            Meta("property", "og:image:alt", PictureDescription(templateId, name)) +
            Meta("name", "twitter:card", "summary_large_image");
    return tags;
}

// A radio button for each greeting, `checkedId`'s checked.
std::string GreetingChoices(int checkedId)
{
    std::string choices;
    for (const Greeting& greeting : kGreetings) {
        if (!choices.empty()) choices += "\n";
        choices += "<label><input type=\"radio\" name=\"id\" value=\"" + std::to_string(greeting.id) + "\"" +
                   (greeting.id == checkedId ? " checked" : "") + ">" + std::string(greeting.message) + "</label>";
    }
    return choices;
}

std::string RenderPage(FormState form)
{
    // The field takes twice the characters the service draws (see name-limit-units).
    if (form.name) form.name = FirstCharacters(*form.name, kMaxNameCharacters);
    const PageFiles& files = Files();
    std::string picture = "<p class=\"hint\">写上名字，选好内容，按“生成”。</p>";
    if (form.name) {
        const std::string url = PictureUrl(form.templateId, *form.name);
        // Twice the pixels for screens with 1.5 device pixels to a CSS pixel or more.
        picture = "<img id=\"picture\" src=\"" + EscapeHtml(url) + "\" srcset=\"" + EscapeHtml(url) + " 1x, " +
                  EscapeHtml(url + "&scale=2") + " 2x\" alt=\"" +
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
        {"previews", LinkPreviews(form)},
        {"greetings", GreetingChoices(form.templateId)},
    };
    return FillIn(files.html, values);
}

Reply FileReply(const RequestHead& request, std::shared_ptr<const std::string> body, std::string_view contentType,
                std::string_view cacheControl, std::string_view entityTag)
{
    Reply reply = StartTaggedReply(request, entityTag, cacheControl);
    SetDocumentSecurityHeaders(reply, Files().contentSecurityPolicy);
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

const PageFile* FindPageFile(std::string_view path)
{
    const PageFiles& files = Files();
    for (const PageFile* file : {&files.manifest, &files.smallIcon, &files.largeIcon}) {
        if (file->path == path) return file;
    }
    return nullptr;
}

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
