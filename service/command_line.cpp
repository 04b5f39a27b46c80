/*
 * Turns the service's arguments into a CommandLine: each option comes as "--name=value" or "--name
 * value", is checked by a parser of its own, and the first bad one ends parsing with a Fail result
 * carrying the message. Settings options overwrite each other, the last given winning; --listen
 * and --health-check both write the same address and port. For the action, --help wins over
 * everything, --version over all but --help, and --health-check or --check-designs take effect
 * only while the action is still Run.
 */
#include "service/command_line.h"

#include <charconv>
#include <string_view>

#include <boost/asio/ip/address.hpp>


namespace {

constexpr int kMostThreads = 256;
// Longer than any grace period a stop is given.
constexpr int kLongestStopDelaySeconds = 3600;

// A failed result keeps default settings; callers should read only its error.
CommandLine Fail(std::string error)
{
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.error = std::move(error);
    return result;
}

// The whole text must be one number: from_chars stops at the first character that is not a digit,
// so "12x" leaves stop short of end and is refused. Out-of-range input fails too: a port of
// "70000" into std::uint16_t gives result_out_of_range, and "-1" is refused for an unsigned type.
template <typename Number>
bool ParseNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// "127.0.0.1:8936", "[::1]:8936", "[::]:8936" or "0.0.0.0:0" (any free port).
bool ParseListen(const std::string& text, ServiceSettings& settings)
{
    // The port follows the last colon, so "[::1]:8936" splits into "[::1]" and "8936".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    // make_address takes only the bare address, and the bare form is also what settings keep.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code error;
    // This only validates; the parsed address is dropped. It reads numeric addresses only, so a
    // name such as "localhost" is refused.
    boost::asio::ip::make_address(host, error);
    if (error) return false;
    std::uint16_t port = 0;
    if (!ParseNumber(text.substr(colon + 1), port)) return false;
    // Settings are written only once both parts pass, so a failed parse leaves them as they were.
    settings.address = host;
    settings.port = port;
    return true;
}

// "http://" or "https://", a host, and maybe a path; no query, fragment, blank,
// quote or angle bracket, since it goes into the page's attributes as it is.
bool ParsePublicUrl(std::string text, ServiceSettings& settings)
{
    // rfind(prefix, 0) == 0 tests for a prefix; scheme is that prefix's length, with 0 meaning
    // neither matched.
    const std::size_t scheme = text.rfind("https://", 0) == 0 ? 8 : text.rfind("http://", 0) == 0 ? 7 : 0;
    if (scheme == 0) return false;
    while (!text.empty() && text.back() == '/') text.pop_back();
    const std::size_t hostEnd = text.find('/', scheme);
    if (text.size() <= scheme || hostEnd == scheme) return false;
    // The scheme is checked too. Bytes up to space, DEL and every non-ASCII byte are refused.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"'<>\\`?#{}|^").find(c) != std::string_view::npos) {
            return false;
        }
    }
    settings.publicUrl = std::move(text);
    return true;
}

// Whole or decimal seconds: "5", "0.5".
bool ParseStopDelay(const std::string& text, ServiceSettings& settings)
{
    // from_chars can still read "nan" and "inf": !(seconds >= 0) refuses NaN and negatives, and
    // the upper bound refuses infinity. With fixed format "1e3" stops at 'e' and is refused.
    double seconds = -1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end || !(seconds >= 0) || seconds > kLongestStopDelaySeconds) {
        return false;
    }
    // Rounds to the nearest millisecond: "0.5" gives 500.5, so 500 ms; "0.0004" gives 0 ms.
    settings.stopDelay = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, int defaultThreads)
{
    CommandLine result;
    result.settings.threads = defaultThreads;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::string value;
        bool hasValue = false;
        // Only "--" options split at the first '=', so a value may hold more '='; "-h=1" stays
        // whole and is an unknown option.
        if (const std::size_t equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasValue = true;
        }
        const bool takesValue =
            option == "--listen" || option == "--threads" || option == "--health-check" || option == "--public-url" ||
            option == "--stop-delay" || option == "--designs" || option == "--check-designs";
        // The next argument is taken whatever it is, so "--listen --threads" makes "--threads" the
        // address and fails there.
        if (takesValue && !hasValue) {
            if (i + 1 == arguments.size()) return Fail(option + " needs a value");
            value = arguments[++i];
        } else if (!takesValue && hasValue) {
            // A flag given a value, as "--help=1", is refused.
            return Fail(option + " takes no value");
        }

        if (option == "--help" || option == "-h") {
            result.action = CommandLine::Action::Help;
        } else if (option == "--version") {
            if (result.action != CommandLine::Action::Help) result.action = CommandLine::Action::Version;
        } else if (option == "--listen") {
            if (!ParseListen(value, result.settings)) return Fail("--listen wants ADDRESS:PORT, not \"" + value + "\"");
        } else if (option == "--health-check") {
            if (!ParseListen(value, result.settings)) {
                return Fail("--health-check wants ADDRESS:PORT, not \"" + value + "\"");
            }
            // A later --listen overwrites the address this one set, and that is the one asked.
            if (result.action == CommandLine::Action::Run) result.action = CommandLine::Action::HealthCheck;
        } else if (option == "--designs" || option == "--check-designs") {
            if (value.empty()) return Fail(option + " wants a directory");
            result.settings.designs = value;
            const bool check = option == "--check-designs";
            // Both options fill the same directory, the last one given winning.
            if (check && result.action == CommandLine::Action::Run) result.action = CommandLine::Action::CheckDesigns;
        } else if (option == "--threads") {
            int threads = 0;
            if (!ParseNumber(value, threads) || threads < 1 || threads > kMostThreads) {
                return Fail("--threads wants a number from 1 to " + std::to_string(kMostThreads));
            }
            result.settings.threads = threads;
            // Marks the thread count as chosen on the command line rather than defaulted.
            result.settings.threadsGiven = true;
        } else if (option == "--stop-delay") {
            if (!ParseStopDelay(value, result.settings)) {
                return Fail("--stop-delay wants seconds from 0 to " + std::to_string(kLongestStopDelaySeconds) +
                            ", not \"" + value + "\"");
            }
        } else if (option == "--public-url") {
            if (!ParsePublicUrl(value, result.settings)) {
                return Fail("--public-url wants an http:// or https:// address such as https://example.org, not \"" +
                            value + "\"");
            }
        } else {
            // Any other argument, positional ones included.
            return Fail("unknown option \"" + option + "\"");
        }
    }
    return result;
}

std::string UsageText()
{
    // BIAOBAI_DESIGNS_DIR must expand to a string literal, joined to its neighbours at compile
    // time.
    return "Usage: biaobai-service [--listen ADDRESS:PORT] [--threads N] [--public-url URL]\n"
           "                       [--stop-delay SECONDS] [--designs DIR]\n"
           "       biaobai-service --health-check ADDRESS:PORT\n"
           "       biaobai-service --check-designs DIR\n"
           "Serves greeting pictures over HTTP: GET /zb/hf/toutu.php?id=ID&name=NAME[&scale=2|&card=1],\n"
           "ID that of a loaded design (the page lists them)\n"
           "\n"
           "  --listen ADDRESS:PORT  address to listen on (default 127.0.0.1:8936;\n"
           "                         [::1]:8936 for IPv6; [::]:8936 for every address,\n"
           "                         IPv6 and IPv4; port 0 for any free port)\n"
           "  --threads N            worker threads (default: one per CPU this process\n"
           "                         may use, within its cgroup's CPU limit)\n"
           "  --public-url URL       the address people reach the service at, such as\n"
           "                         https://example.org: the page's link previews then\n"
           "                         name the picture's card (&card=1, 1200x630) there\n"
           "                         (never taken from the request's Host header)\n"
           "  --stop-delay SECONDS   on SIGTERM, first answer /healthz with 503 for this\n"
           "                         long while still serving everything else, so that a\n"
           "                         balancer takes the instance out before it stops\n"
           "                         listening (default 0; a second signal stops at once)\n"
           "  --designs DIR          the designs, one folder each with its design.toml and\n"
           "                         its art (default " BIAOBAI_DESIGNS_DIR ");\n"
           "                         a bad one stops the start, naming its file\n"
           "  --check-designs DIR    read and check every design there, say what is wrong\n"
           "                         or how many are good, and exit 0 if all are, 1 if not\n"
           "  --health-check ADDRESS:PORT\n"
           "                         ask the instance there for /healthz and exit 0 if it\n"
           "                         answers 200 within 3 s, 1 if not (for containers,\n"
           "                         which have no HTTP client of their own)\n"
           "  --help                 show this text and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Logs one line per request on standard error. SIGINT and SIGTERM stop it.\n";
}
