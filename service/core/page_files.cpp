#include "service/core/page_files.h"

#include "service/core/content_hash.h"
#include "service/core/csp_hash.h"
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

// The files the page refers to by versioned names (manifest, icons) are kept a year.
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

// The web app manifest (for adding the page to a home screen), naming its
// icons by their versioned paths.
PageFile Manifest(const PageFile& smallIcon, const PageFile& largeIcon)
{
    const std::string body = FillIn(EmbeddedPageFile("manifest.webmanifest"),
                                    {{"icon-192.png", smallIcon.path}, {"icon-512.png", largeIcon.path}});
    return VersionedFile("manifest", ".webmanifest", "application/manifest+json", body);
}

PageFiles MakePageFiles()
{
    PageFiles files;
    files.html = EmbeddedPageFile("index.html");
    files.style = EmbeddedPageFile("page.css");
    files.script = EmbeddedPageFile("page.js");
    files.contentSecurityPolicy = ContentSecurityPolicy(files.style, files.script);
    files.smallIcon = VersionedFile("icon-192", ".png", "image/png");
    files.largeIcon = VersionedFile("icon-512", ".png", "image/png");
    files.manifest = Manifest(files.smallIcon, files.largeIcon);
    return files;
}

}  // namespace

const PageFiles& ThePageFiles()
{
    static const PageFiles files = MakePageFiles();
    return files;
}

const PageFile* FindPageFile(std::string_view path)
{
    const PageFiles& files = ThePageFiles();
    for (const PageFile* file : {&files.manifest, &files.smallIcon, &files.largeIcon}) {
        if (file->path == path) return file;
    }
    return nullptr;
}

std::string FillIn(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values)
{
    std::string filled;
    filled.reserve(text.size() + 512);
    while (!text.empty()) {
        const std::size_t open = text.find("{{");
        const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
        if (close == std::string_view::npos) break;
        filled.append(text.substr(0, open));
        const std::string_view key = text.substr(open + 2, close - open - 2);
        for (const auto& [name, value] : values) {
            if (name == key) filled.append(value);
        }
        text.remove_prefix(close + 2);
    }
    filled.append(text);
    return filled;
}
