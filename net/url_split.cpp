/*
 * Splits a URL into scheme, credentials, host, port and canonical path for a fetch. SplitUrl reads
 * the scheme, requires "//", cuts the authority at the first "/", "?" or "#", and takes user info
 * before its last "@". SplitHostAndPort fills in host and port, and CanonicalPathWithQuery the
 * path. Control characters and part lengths are checked last, and RequestTarget later drops the
 * fragment.
 */
#include "net/url_split.h"

#include "net/url_canonical.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The scheme at the start of `url` (a letter, then letters, digits, "+", "-" or
// "."), up to the ":" that ends it; empty when there is none.
std::string_view SchemeOf(std::string_view url)
{
    if (url.empty() || !IsAsciiLetter(url[0])) return {};
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return url.substr(0, i);
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    // A text with no colon at all, such as "example.com", has no scheme.
    return {};
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes 0x00 to 0x1F and DEL count, so bytes above 0x7F of multibyte text pass.
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

std::uint16_t DefaultPort(std::string_view scheme)
{
    if (IsHttpScheme(scheme)) return 80;
    if (IsHttpsScheme(scheme)) return 443;
    return 0;
}

// A port of 1 to 65535 written in decimal digits only.
std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the value within 32 bits however long the text; "0080"
        // gives 80, and "99999" stops at its fifth digit.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Splits "host[:port]" into the parts; false when malformed.
bool SplitHostAndPort(std::string_view hostAndPort, UrlParts& parts)
{
    std::string_view host = hostAndPort;
    std::string_view portText;
    bool hasPortSeparator = false;
    // A bracketed IPv6 host holds colons of its own, so the port is looked for only after the "]":
    // "[::1]:8080" gives host "[::1]" and port 8080.
    if (hostAndPort.starts_with('[')) {
        const std::size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos) return false;
        host = hostAndPort.substr(0, close + 1);
        const std::string_view rest = hostAndPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            hasPortSeparator = true;
            portText = rest.substr(1);
        }
    } else if (const std::size_t colon = hostAndPort.find(':'); colon != std::string_view::npos) {
        // The first colon splits, so "a:1:2" gives host "a" and port text "1:2", which ParsePort
        // refuses.
        host = hostAndPort.substr(0, colon);
        hasPortSeparator = true;
        portText = hostAndPort.substr(colon + 1);
    }
    if (host.empty() || host == "[]") return false;
    parts.host = host;
    // Set before any port is read, so a URL without one keeps the default; this needs parts.scheme
    // filled in first, as SplitUrl does.
    parts.port = DefaultPort(parts.scheme);
    // "host:" with nothing behind the colon means the default port.
    if (hasPortSeparator && !portText.empty()) {
        const std::optional<std::uint16_t> port = ParsePort(portText);
        if (!port) return false;
        parts.port = *port;
        parts.portGiven = true;
    }
    return true;
}

// The path with dot segments resolved, followed unchanged by query and fragment.
std::string CanonicalPathWithQuery(std::string_view pathAndRest)
{
    const std::size_t pathEnd = pathAndRest.find_first_of("?#");
    std::string_view path = pathAndRest.substr(0, pathEnd);
    const std::string_view rest = pathEnd == std::string_view::npos ? std::string_view() : pathAndRest.substr(pathEnd);
    // An empty path becomes "/", and so does one that RemoveDotSegments turns into nothing.
    std::string canonical = path.empty() ? std::string("/") : RemoveDotSegments(path);
    if (canonical.empty()) canonical = "/";
    canonical.append(rest);
    return canonical;
}

}  // namespace

bool IsHttpScheme(std::string_view scheme) { return EqualsIgnoringCase(scheme, "http"); }
bool IsHttpsScheme(std::string_view scheme) { return EqualsIgnoringCase(scheme, "https"); }

std::optional<UrlParts> SplitUrl(std::string_view url)
{
    url = TrimTrailingWhiteSpace(url);
    UrlParts parts;
    const std::string_view scheme = SchemeOf(url);
    if (scheme.empty()) return std::nullopt;
    parts.scheme = scheme;
    std::string_view rest = url.substr(scheme.size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    // With no "/", "?" or "#", the whole rest is the authority and the empty path later becomes
    // "/".
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view pathAndRest =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    std::string_view hostAndPort = authority;
    // The last "@" splits, so an "@" inside the user info stays there: "a@b:c@host" gives user
    // "a@b", password "c" and host "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        hostAndPort = authority.substr(at + 1);
        // The first colon splits, so a password may itself hold colons; with no colon the password
        // stays empty.
        const std::size_t colon = userInfo.find(':');
        parts.userName = userInfo.substr(0, colon);
        if (colon != std::string_view::npos) parts.password = userInfo.substr(colon + 1);
    }
    if (!SplitHostAndPort(hostAndPort, parts)) return std::nullopt;
    parts.pathWithQuery = CanonicalPathWithQuery(pathAndRest);

    // Credentials go to libcurl apart from the URL and reach the request head in
    // an Authorization line, so a line break in them could add lines of its own.
    if (HasControlCharacter(parts.userName) || HasControlCharacter(parts.password)) return std::nullopt;
    // The path's length is checked after dot segments are resolved, not as written.
    if (parts.host.size() > kMaxHostLength || parts.pathWithQuery.size() > kMaxPathWithQueryLength ||
        parts.userName.size() > kMaxUserNameLength || parts.password.size() > kMaxPasswordLength) {
        return std::nullopt;
    }
    return parts;
}

std::string RequestTarget(const UrlParts& parts)
{
    // With no "#", find gives npos and substr keeps the whole text.
    return parts.pathWithQuery.substr(0, parts.pathWithQuery.find('#'));
}
