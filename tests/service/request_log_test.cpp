/*
 * Tests FormatLogLine, which turns a RequestRecord into one text line, and NamePseudonyms, which
 * logs a picture name as a keyed 16-digit hex hash instead of the name itself. Line builds its
 * record with the target already parsed by ParseRequestTarget, so the log reads the query as the
 * answer does. A line holds the method, the target (for a picture, its path with id and name
 * fields in place of the query), the status, the bytes, the time in milliseconds to two decimals
 * and, when set, connection_limit. A fixed key makes hashes repeatable within a test, while
 * default-constructed pseudonyms differ on each construction.
 */
#include "service/core/request_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// One fixed key for every NamePseudonyms in a test, so equal names get equal hashes, as they would
// within one run.
const NamePseudonyms::Key kKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string Line(const NamePseudonyms& names, std::string_view target, unsigned status = 200)
{
    const ParsedRequest parsed = ParseRequestTarget(target);
    // The 3.214 ms in the record is written as "3.21 ms".
    return FormatLogLine(RequestRecord{"GET", target, status, 40961, 3.214, false, &parsed}, names);
}

TEST(RequestLog, NamesMethodPathStatusBytesAndTime)
{
    const NamePseudonyms names(kKey);
    // With no parsed request the target is written as given, and the connection-limit flag adds
    // its own word at the end.
    EXPECT_EQ(FormatLogLine({"GET", "/healthz", 200, 3, 0.25}, names), "GET /healthz 200 3 bytes 0.25 ms\n");
    EXPECT_EQ(FormatLogLine({"-", "-", 400, 0, 0}, names), "- - 400 0 bytes 0.00 ms\n");
    EXPECT_EQ(FormatLogLine({"-", "-", 503, 5, 0.02, true}, names), "- - 503 5 bytes 0.02 ms connection_limit\n");
}

TEST(RequestLog, EscapesBytesThatCouldForgeOrGarbleLines)
{
    const NamePseudonyms names(kKey);
    // Newline, space, backslash, control bytes and non-ASCII bytes all become \xNN; the backslash
    // is escaped as well, so a logged request can neither split a line nor fake an escape.
    EXPECT_EQ(FormatLogLine({"G\nT", "/a b\\\x01\xE5", 400, 0, 1}, names),
              "G\\x0AT /a\\x20b\\x5C\\x01\\xE5 400 0 bytes 1.00 ms\n");
}

TEST(RequestLog, WritesAPictureAsItsTemplateAndAHashOfTheName)
{
    const NamePseudonyms names(kKey);
    const std::string line = Line(names, "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89");
    // The query is dropped: the id stays as text and the name appears only as a hash, never as raw
    // escapes or as decoded text.
    EXPECT_TRUE(std::regex_match(line, std::regex("GET /zb/hf/toutu\\.php id=3 name=[0-9a-f]{16} 200 40961 bytes 3\\.21 ms\n")))
        << line;
    EXPECT_EQ(line.find("%E5"), std::string::npos);
    EXPECT_EQ(line.find("张三"), std::string::npos);
}

TEST(RequestLog, EqualPicturesShareAHashWithinARun)
{
    const NamePseudonyms names(kKey);
    const auto hashOf = [&](std::string_view target) {
        const std::string line = Line(names, target);
        const std::size_t at = line.find("name=") + 5;
        return line.substr(at, 16);
    };
    // The hash is taken over the decoded, trimmed name and ignores the id, so different spellings
    // of one name, under any template, share one hash.
    const std::string lilei = hashOf("/zb/hf/toutu.php?id=1&name=%E6%9D%8E%E9%9B%B7");
    // The same name, spelt otherwise: lower-case escapes, raw bytes, outer spaces.
    EXPECT_EQ(hashOf("/zb/hf/toutu.php?name=%e6%9d%8e%e9%9b%b7&id=2"), lilei);
    EXPECT_EQ(hashOf("/zb/hf/toutu.php?id=1&name=+\xE6\x9D\x8E\xE9\x9B\xB7%20"), lilei);
    EXPECT_NE(hashOf("/zb/hf/toutu.php?id=1&name=%E9%9F%A9%E6%A2%85%E6%A2%85"), lilei);
    // Another run has another key, so its hashes cannot be joined with these.
    EXPECT_NE(NamePseudonyms().Of("李雷"), names.Of("李雷"));
    // Each default-constructed NamePseudonyms gets its own key, so two of them hash the same name
    // differently.
    EXPECT_NE(NamePseudonyms().Of("李雷"), NamePseudonyms().Of("李雷"));
}

TEST(RequestLog, WritesNoTextOfTheClientsChoosingFromTheQuery)
{
    const NamePseudonyms names(kKey);
    struct Case {
        std::string_view target;
        std::string_view expected;  // the line up to the status, with the hashes as #
    };
    // The id shows as given for 9, as "?" for a non-digit value and for 123456, and as "-" when
    // absent; a name present in any form becomes a hash. Other paths have their whole query
    // replaced by "query=#".
    const Case cases[] = {
        {"/zb/hf/toutu.php?id=9&name=x", "GET /zb/hf/toutu.php id=9 name=# "},
        {"/zb/hf/toutu.php?id=%E5%BC%A0&name=x", "GET /zb/hf/toutu.php id=? name=# "},
        {"/zb/hf/toutu.php?id=123456&name=x", "GET /zb/hf/toutu.php id=? name=# "},
        {"/zb/hf/toutu.php?name=x", "GET /zb/hf/toutu.php id=- name=# "},
        {"/zb/hf/toutu.php?id=1", "GET /zb/hf/toutu.php id=1 name=- "},
        {"/zb/hf/toutu.php?id=1&name=%zz%E5", "GET /zb/hf/toutu.php id=1 name=# "},
        {"/zb/hf/toutu.php", "GET /zb/hf/toutu.php "},
        // Read as the answer reads it: keys once decoded, the absolute form by its path.
        {"/zb/hf/toutu.php?%69d=2&name=x", "GET /zb/hf/toutu.php id=2 name=# "},
        {"http://example.test/zb/hf/toutu.php?id=2&name=x", "GET http://example.test/zb/hf/toutu.php id=2 name=# "},
        {"/healthz?name=%E5%BC%A0%E4%B8%89", "GET /healthz query=# "},
        {"/?who=%E5%BC%A0", "GET / query=# "},
    };
    for (const Case& c : cases) {
        // Each 16-digit hash becomes "#", so the expected text holds no key-dependent value.
        const std::string line = std::regex_replace(Line(names, c.target), std::regex("[0-9a-f]{16}"), "#");
        EXPECT_EQ(line.substr(0, c.expected.size()), c.expected) << c.target;
    }
}

}  // namespace
