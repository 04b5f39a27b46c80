/*
 * Turns a finished request's record into one log line and writes it to a descriptor. FormatLogLine
 * escapes the method and path byte by byte, keeps only a short numeric template id from a picture
 * query, and replaces the name, or any other query, with a NamePseudonyms hash: a keyed short hash
 * under that instance's key, written as lowercase hex. WriteLogLine pushes the line through
 * write(), waiting on poll while a non-blocking sink is full, up to one deadline per line.
 */
#include "service/core/request_log.h"

#include <poll.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "service/core/picture_query.h"

namespace {

// crypto_shorthash reads crypto_shorthash_KEYBYTES bytes from key_, so the assertion stops Key's
// size from drifting away from it.
static_assert(NamePseudonyms::kKeyBytes == crypto_shorthash_KEYBYTES);

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(std::string& line, std::string_view text)
{
    static const char kUpperHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, backslash, control bytes and every byte from 0x7F up are escaped; a newline byte
        // 0x0A becomes \x0A, and escaping the backslash keeps a literal backslash from passing for
        // an escape.
        if (byte > 0x20 && byte < 0x7F && byte != '\\') {
            line.push_back(c);
        } else {
            line += "\\x";
            line.push_back(kUpperHex[byte >> 4]);
            line.push_back(kUpperHex[byte & 0x0F]);
        }
    }
}

// The template number as the client sent it, when it is a short number; anything
// else could carry text of the client's choosing.
std::string TemplateText(const std::vector<QueryValue>& values)
{
    if (values.empty()) return "-";
    const std::optional<std::string>& id = values.front().decoded;
    // An id with no decoded form, an empty one, or one over four characters prints "?"; "12"
    // passes, "12a" and "12345" do not.
    if (!id || id->empty() || id->size() > 4) return "?";
    for (char c : *id) {
        if (c < '0' || c > '9') return "?";
    }
    return *id;
}

std::string NameText(const std::vector<QueryValue>& values, const NamePseudonyms& names)
{
    if (values.empty()) return "-";
    const QueryValue& name = values.front();
    // Without a decoded form the bytes as sent are hashed, so an undecodable name still gets a
    // stable pseudonym.
    return names.Of(name.decoded ? NormalizeName(*name.decoded) : name.sent);
}

}  // namespace

NamePseudonyms::NamePseudonyms()
{
    // sodium_init only fails where the system has no source of randomness at all.
    if (sodium_init() < 0) std::abort();
    crypto_shorthash_keygen(key_.data());
}

NamePseudonyms::NamePseudonyms(const Key& key) : key_(key)
{
    if (sodium_init() < 0) std::abort();
}

NamePseudonyms::~NamePseudonyms()
{
    // sodium_memzero is not optimised away as a plain memset on a dying object may be, so the key
    // does not linger in freed memory.
    sodium_memzero(key_.data(), key_.size());
}

std::string NamePseudonyms::Of(std::string_view text) const
{
    // SipHash-2-4: a keyed hash made for short inputs.
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key_.data());
    std::string digits;
    digits.reserve(2 * sizeof hash);
    for (unsigned char byte : hash) {
        digits.push_back(kHex[byte >> 4]);
        digits.push_back(kHex[byte & 0x0F]);
    }
    return digits;
}

std::string FormatLogLine(const RequestRecord& record, const NamePseudonyms& names)
{
    const std::string_view path = record.target.substr(0, record.target.find('?'));
    std::string line;
    line.reserve(record.method.size() + path.size() + 96);
    AppendEscaped(line, record.method);
    line.push_back(' ');
    AppendEscaped(line, path);
    const ParsedRequest* request = record.request;
    if (request != nullptr && request->query) {
        if (request->route == Route::Picture) {
            line += " id=" + TemplateText(request->id);
            line += " name=" + NameText(request->name, names);
        } else {
            line += " query=" + names.Of(*request->query);
        }
    }
    char numbers[64];
    // snprintf cuts at 63 characters instead of overflowing; status 200, 3 bytes and 0.123 ms give
    // " 200 3 bytes 0.12 ms".
    std::snprintf(numbers, sizeof numbers, " %u %zu bytes %.2f ms", record.status, record.bodyBytes, record.milliseconds);
    line += numbers;
    if (record.atConnectionLimit) line += " connection_limit";
    line += '\n';
    return line;
}

std::size_t WriteLogLine(int fd, std::string_view line)
{
    // Long enough for a reader that is only slow, short enough that the
    // backlog behind this write goes on being dropped and counted.
    constexpr auto kPatience = std::chrono::seconds(1);
    // The deadline is set at the first EAGAIN and kept across retries, so all waits for one line
    // add up to at most a second.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A zero return, or any error but would-block, ends the loop; the returned count shows how
        // much got out.
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // the sink is gone
        const auto now = std::chrono::steady_clock::now();
        if (!deadline) deadline = now + kPatience;
        if (now >= *deadline) break;
        pollfd sink{fd, POLLOUT, 0};
        // Rounded up, so 0.4 ms left becomes a 1 ms wait instead of a 0 ms poll that would spin.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
        if (::poll(&sink, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR) break;
    }
    return done;
}
