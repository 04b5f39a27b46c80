/*
 * Checks how the picture query is read, from the raw request target to a validated PictureRequest
 * or a problem text. ParsePictureQuery puts the query under kPicturePath and runs it through
 * ParseRequestTarget, then ReadPictureQuery, the same two steps a real request takes. Good queries
 * are compared field by field. Bad queries must yield no request and a problem text that contains
 * a given phrase, so the rest of the wording may change freely. The last tests check the
 * lower-level pieces one by one: target routing and splitting, percent decoding, UTF-8 checking
 * and reading decimal ids.
 */
#include <gtest/gtest.h>

#include "service/core/parsed_request.h"
#include "service/core/percent_decoding.h"
#include "service/core/picture_query.h"
#include "service/greeting/utf8.h"

namespace {

PictureQuery ParsePictureQuery(std::string_view query)
{
    // The query goes under the picture path so that ParseRequestTarget routes it as a picture; on
    // any other path it would not be read as one.
    return ReadPictureQuery(ParseRequestTarget(std::string(kPicturePath) + "?" + std::string(query)));
}

struct GoodQuery {
    const char* query;
    int templateId;
    const char* name;
    // These defaults are what a query without scale or card gives: scale 1, no card.
    int scale = 1;
    bool card = false;
};

class GoodQueries : public testing::TestWithParam<GoodQuery> {};

TEST_P(GoodQueries, GiveTheTemplateAndTheDecodedName)
{
    const PictureQuery parsed = ParsePictureQuery(GetParam().query);
    // The problem text is streamed into the failure message, so a refused good query shows why it
    // was refused.
    ASSERT_TRUE(parsed.request) << parsed.problem;
    EXPECT_EQ(parsed.request->templateId, GetParam().templateId);
    EXPECT_EQ(parsed.request->name, GetParam().name);
    EXPECT_EQ(parsed.request->scale, GetParam().scale);
    EXPECT_EQ(parsed.request->card, GetParam().card);
}

// Keys are percent-decoded too ("%69d" reads as id), "+" becomes a space, unknown keys such as "_"
// are ignored, empty pairs from "&&" are skipped, and a bare "name" with no "=" gives an empty
// name.
INSTANTIATE_TEST_SUITE_P(
    Queries, GoodQueries,
    testing::Values(
        // What the window sends.
        GoodQuery{"id=1&name=", 1, ""}, GoodQuery{"id=3&name=%E5%BC%A0%E4%B8%89", 3, "张三"},
        GoodQuery{"id=2&name=%E5%BC%A0%E4%B8%89%20a%5Fb.c%7E", 2, "张三 a_b.c~"},
        GoodQuery{"id=4&name=a%20b%26c%3Dd", 4, "a b&c=d"}, GoodQuery{"id=4&name=A-1.5", 4, "A-1.5"},
        // What other clients may send.
        GoodQuery{"name=%e5%bc%a0&id=2", 2, "张"}, GoodQuery{"id=1&name=a+b", 1, "a b"},
        GoodQuery{"id=1&name=x&_=12345", 1, "x"}, GoodQuery{"&&id=1&&name=y&", 1, "y"},
        GoodQuery{"id=1&name", 1, ""}, GoodQuery{"%69d=1&name=z", 1, "z"},
        // Control characters and outer spaces go, inner runs of spaces shrink to one.
        GoodQuery{"id=1&name=%20%09a%0D%0A%00b%20%20c%C2%85%7F", 1, "a b c"},
        // The page's pictures for screens with more pixels.
        GoodQuery{"id=2&name=x&scale=2", 2, "x", 2}, GoodQuery{"scale=1&id=2&name=x", 2, "x", 1},
        GoodQuery{"id=2&name=x&%73cale=%32", 2, "x", 2},
        // Link previews' cards.
        GoodQuery{"id=3&name=x&card=1", 3, "x", 1, true}, GoodQuery{"card=%31&name=&id=4", 4, "", 1, true}));

struct BadQuery {
    const char* query;
    const char* problemPart;
};

class BadQueries : public testing::TestWithParam<BadQuery> {};

TEST_P(BadQueries, NameTheProblem)
{
    const PictureQuery parsed = ParsePictureQuery(GetParam().query);
    EXPECT_FALSE(parsed.request);
    EXPECT_NE(parsed.problem.find(GetParam().problemPart), std::string::npos) << parsed.problem;
}

// "%31%32" decodes to "12" and is refused as out of range, so the range check runs on the decoded
// text. A bad escape is refused in a key as well as in a value. Card with scale is refused even
// when the scale is 1.
INSTANTIATE_TEST_SUITE_P(
    Queries, BadQueries,
    testing::Values(BadQuery{"", "id is missing"}, BadQuery{"name=x", "id is missing"},
                    BadQuery{"id=1", "name is missing"}, BadQuery{"id=0&name=", "1, 2, 3 or 4"},
                    BadQuery{"id=5&name=", "1, 2, 3 or 4"}, BadQuery{"id=01&name=", "1, 2, 3 or 4"},
                    BadQuery{"id=1.0&name=", "1, 2, 3 or 4"}, BadQuery{"id=&name=", "1, 2, 3 or 4"},
                    BadQuery{"id=12&name=", "1, 2, 3 or 4"}, BadQuery{"id=+1&name=", "1, 2, 3 or 4"},
                    BadQuery{"id=%31%32&name=", "1, 2, 3 or 4"}, BadQuery{"id=1&name=%", "percent escape"},
                    BadQuery{"id=1&name=%4", "percent escape"}, BadQuery{"id=1&name=%G0", "percent escape"},
                    BadQuery{"id=1&name=%%41", "percent escape"}, BadQuery{"id%=1&name=", "percent escape"},
                    BadQuery{"id=1&name=%FF", "UTF-8"}, BadQuery{"id=1&name=%D5%C5", "UTF-8"},
                    BadQuery{"id=1&id=2&name=", "more than once"}, BadQuery{"id=1&name=a&name=b", "more than once"},
                    BadQuery{"id=1&name=a&scale=0", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale=3", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale=1.5", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale=02", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale=", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale", "scale must be 1 or 2"},
                    BadQuery{"id=1&name=a&scale=2&scale=2", "more than once"},
                    BadQuery{"id=1&name=a&card=0", "card must be 1"}, BadQuery{"id=1&name=a&card=2", "card must be 1"},
                    BadQuery{"id=1&name=a&card=yes", "card must be 1"}, BadQuery{"id=1&name=a&card", "card must be 1"},
                    BadQuery{"id=1&name=a&card=1&scale=1", "card and scale"},
                    BadQuery{"id=1&name=a&scale=2&card=1", "card and scale"},
                    BadQuery{"id=1&name=a&card=1&card=1", "more than once"}));

TEST(ParseRequestTarget, RoutesThePathAndKeepsEveryValueOfAKeyInOrder)
{
    // The absolute form is routed by its path alone. Both "name" and "%6Eame" land in name, in
    // order, and a key with no "=" still gets one empty value.
    const ParsedRequest picture = ParseRequestTarget("http://example.test/zb/hf/toutu.php?name=a&x=%zz&%6Eame=%E5&id");
    EXPECT_EQ(picture.route, Route::Picture);
    EXPECT_EQ(picture.path, kPicturePath);
    EXPECT_EQ(picture.query, "name=a&x=%zz&%6Eame=%E5&id");
    ASSERT_EQ(picture.name.size(), 2u);
    EXPECT_EQ(picture.name[0].decoded, "a");
    // sent keeps the text as it came, decoded holds the bytes; "\xE5" on its own is not UTF-8, yet
    // it is kept here, since checking UTF-8 happens in ReadPictureQuery.
    EXPECT_EQ(picture.name[1].sent, "%E5");
    EXPECT_EQ(picture.name[1].decoded, "\xE5");
    ASSERT_EQ(picture.id.size(), 1u);
    EXPECT_EQ(picture.id[0].decoded, "");
    // The first fault is the one a strict reader names.
    ASSERT_TRUE(picture.fault);
    // The fault comes from "x=%zz" even though x is not a key the picture reads.
    EXPECT_EQ(picture.fault->kind, QueryFault::Kind::MalformedEscape);
    EXPECT_TRUE(picture.malformedEscape);

    // A bare path has no query at all, while a trailing "?" gives an empty one; the picture path
    // with a trailing slash no longer matches and routes as Unknown.
    const ParsedRequest page = ParseRequestTarget("/");
    EXPECT_EQ(page.route, Route::Page);
    EXPECT_FALSE(page.query);
    EXPECT_FALSE(page.fault);
    EXPECT_EQ(ParseRequestTarget("/healthz?").query, "");
    EXPECT_EQ(ParseRequestTarget("/zb/hf/toutu.php/").route, Route::Unknown);
}

TEST(PercentDecode, TurnsEscapesOfEitherCaseIntoBytes)
{
    // Only "+" turns into a space; "%2B" stays a plus and "%25" gives a percent sign, and
    // lower-case hex digits decode like upper-case ones.
    EXPECT_EQ(PercentDecode("%41%7a%2B+%25"), std::optional<std::string>("Az+ %"));
    EXPECT_EQ(PercentDecode("%00"), std::optional<std::string>(std::string(1, '\0')));
    // An escape cut short by the end of the text makes the whole decode fail rather than keep the
    // stray bytes.
    EXPECT_EQ(PercentDecode("a%2"), std::nullopt);
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly)
{
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("张三 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"));  // emoji, U+10FFFF
    for (const char* bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
                            "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE5\xBC", "\xE5\x41\xA0", "\xFF"}) {
        // PrintToString shows the bad input with its bytes escaped, so a failure message stays
        // readable.
        EXPECT_FALSE(IsValidUtf8(bad)) << testing::PrintToString(std::string(bad));
    }
}

}  // namespace

// Ids are whole numbers of any length, each with one spelling, so a greeting
// past 9 gets an id of its own.
TEST(DecimalIdOf, ReadsOneSpellingOfEachWholeNumber)
{
    // Each case pairs a text with the id it must give, or nullopt where it must be refused.
    const struct {
        std::string_view text;
        std::optional<int> id;
    } cases[] = {
        {"1", 1}, {"4", 4}, {"12", 12}, {"999999999", 999999999},
        {"", std::nullopt}, {"0", std::nullopt}, {"012", std::nullopt}, {"+1", std::nullopt}, {"-1", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.0", std::nullopt}, {"1e1", std::nullopt},
        {"1000000000", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    // Accepted ids have one to nine digits, no leading zero, no sign and no spaces; ten digits are
    // refused, so 999999999 is the largest and every result fits in an int.
    for (const auto& c : cases) EXPECT_EQ(DecimalIdOf(c.text), c.id) << c.text;
}
