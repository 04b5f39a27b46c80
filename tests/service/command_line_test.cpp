/*
 * Tests ParseCommandLine, which turns an argument list and a fallback thread count into an action
 * plus settings. Options are accepted both as "--opt value" and as "--opt=value". --help outranks
 * --version, --health-check and --check-designs whatever their order. Anything unusable gives the
 * Fail action with a non-empty error.
 */
#include <gtest/gtest.h>

#include "service/command_line.h"

namespace {

TEST(ParseCommandLine, UsesTheDefaultsWithoutOptions)
{
    const CommandLine parsed = ParseCommandLine({}, 6);
    EXPECT_EQ(parsed.action, CommandLine::Action::Run);
    EXPECT_EQ(parsed.settings.address, "127.0.0.1");
    EXPECT_EQ(parsed.settings.port, 8936);
    EXPECT_EQ(parsed.settings.threads, 6);
}

TEST(ParseCommandLine, ReadsListenAndThreadsInBothSpellings)
{
    const CommandLine spaced = ParseCommandLine({"--listen", "0.0.0.0:9000", "--threads", "3"}, 1);
    EXPECT_EQ(spaced.action, CommandLine::Action::Run);
    EXPECT_EQ(spaced.settings.address, "0.0.0.0");
    EXPECT_EQ(spaced.settings.port, 9000);
    EXPECT_EQ(spaced.settings.threads, 3);

    // An IPv6 address is written in brackets, and the brackets are stripped from the stored
    // address. Port 0 is accepted, unlike 70000 in the rejected list.
    const CommandLine joined = ParseCommandLine({"--listen=[::1]:0", "--threads=1"}, 4);
    EXPECT_EQ(joined.settings.address, "::1");
    EXPECT_EQ(joined.settings.port, 0);
    EXPECT_EQ(joined.settings.threads, 1);
}

TEST(ParseCommandLine, HelpAndVersionWinOverRunning)
{
    EXPECT_EQ(ParseCommandLine({"--help"}, 1).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}, 1).action, CommandLine::Action::Version);
    // Order does not matter: --help given after --version still yields Help.
    EXPECT_EQ(ParseCommandLine({"--version", "--help"}, 1).action, CommandLine::Action::Help);
}

TEST(ParseCommandLine, HealthCheckAsksTheGivenAddress)
{
    const CommandLine parsed = ParseCommandLine({"--health-check", "127.0.0.1:8936"}, 1);
    EXPECT_EQ(parsed.action, CommandLine::Action::HealthCheck);
    EXPECT_EQ(parsed.settings.address, "127.0.0.1");
    EXPECT_EQ(parsed.settings.port, 8936);
    EXPECT_EQ(ParseCommandLine({"--health-check=[::1]:80"}, 1).settings.address, "::1");
    // --health-check takes an address in the same form as --listen and fills the same address and
    // port fields, bracketed IPv6 included. --help still wins over it.
    EXPECT_EQ(ParseCommandLine({"--health-check", "127.0.0.1:1", "--help"}, 1).action, CommandLine::Action::Help);
}

TEST(ParseCommandLine, TakesThePublicAddressWithoutItsFinalSlash)
{
    EXPECT_EQ(ParseCommandLine({}, 1).settings.publicUrl, "");
    // Only the final slash is dropped; a path after the host, as in the next case, is kept whole.
    EXPECT_EQ(ParseCommandLine({"--public-url", "https://example.org/"}, 1).settings.publicUrl, "https://example.org");
    EXPECT_EQ(ParseCommandLine({"--public-url=http://[::1]:8080/biaobai"}, 1).settings.publicUrl,
              "http://[::1]:8080/biaobai");
}

TEST(ParseCommandLine, ReadsTheStopDelayInSeconds)
{
    EXPECT_EQ(ParseCommandLine({}, 1).settings.stopDelay, std::chrono::milliseconds(0));
    EXPECT_EQ(ParseCommandLine({"--stop-delay", "5"}, 1).settings.stopDelay, std::chrono::milliseconds(5000));
    // Fractional seconds are allowed: 0.25 s becomes 250 ms. 3600 s is the largest delay accepted,
    // since 3601 is among the rejected inputs.
    EXPECT_EQ(ParseCommandLine({"--stop-delay=0.25"}, 1).settings.stopDelay, std::chrono::milliseconds(250));
    EXPECT_EQ(ParseCommandLine({"--stop-delay", "3600"}, 1).settings.stopDelay, std::chrono::milliseconds(3600000));
}

TEST(ParseCommandLine, ReadsTheDesignsDirectoryToServeOrToCheck)
{
    // Without --designs the directory is the BIAOBAI_DESIGNS_DIR macro.
    EXPECT_EQ(ParseCommandLine({}, 1).settings.designs, BIAOBAI_DESIGNS_DIR);
    const CommandLine serve = ParseCommandLine({"--designs", "/srv/designs"}, 1);
    EXPECT_EQ(serve.action, CommandLine::Action::Run);
    EXPECT_EQ(serve.settings.designs, "/srv/designs");
    // --check-designs both names the directory and switches the action to CheckDesigns, whereas
    // --designs leaves the action at Run.
    const CommandLine check = ParseCommandLine({"--check-designs=/srv/new"}, 1);
    EXPECT_EQ(check.action, CommandLine::Action::CheckDesigns);
    EXPECT_EQ(check.settings.designs, "/srv/new");
    EXPECT_EQ(ParseCommandLine({"--check-designs", "/srv/new", "--help"}, 1).action, CommandLine::Action::Help);
}

TEST(ParseCommandLine, RejectsWhatItCannotUse)
{
    // Each entry must fail on its own. They cover missing values, hostnames in place of numeric
    // addresses, and ports out of range, empty or with trailing text. Thread counts of zero, words
    // or 100000 fail too, as do unknown options, stray words and a value given to --help. Public
    // URLs fail when not http or https, without a host, or with spaces, markup, a query or
    // non-ASCII host. Stop delays fail when negative, suffixed, empty, NaN, in exponent form or
    // above an hour.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen"},          {"--listen", "8936"},        {"--listen", "localhost:8936"},
        {"--listen", "1.2.3.4:70000"}, {"--listen", "1.2.3.4:"}, {"--listen", "1.2.3.4:80x"},
        {"--threads", "0"},    {"--threads", "many"},       {"--threads", "100000"},
        {"--threads"},         {"--port", "1"},             {"extra"},
        {"--help=yes"},        {"--health-check"},          {"--health-check", "localhost:8936"},
        {"--public-url"},      {"--public-url", "example.org"}, {"--public-url", "ftp://example.org"},
        {"--public-url", "https://"}, {"--public-url", "https:///x"}, {"--public-url", "https://a b"},
        {"--public-url", "https://x/\"><script>"}, {"--public-url", "https://x/?a=1"},
        {"--public-url", "https://例子.org"},
        {"--stop-delay"},      {"--stop-delay", "-1"},      {"--stop-delay", "5s"},
        {"--stop-delay", ""},  {"--stop-delay", "nan"},     {"--stop-delay", "1e3"},
        {"--stop-delay", "3601"}, {"--designs"},     {"--designs", ""},        {"--check-designs"},
        {"--check-designs="},
    };
    for (const auto& arguments : bad) {
        const CommandLine parsed = ParseCommandLine(arguments, 1);
        EXPECT_EQ(parsed.action, CommandLine::Action::Fail) << testing::PrintToString(arguments);
        // A Fail must always carry a message for the user.
        EXPECT_FALSE(parsed.error.empty());
    }
}

}  // namespace
