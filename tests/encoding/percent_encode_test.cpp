#include "encoding/percent_encode.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct PercentCase {
    const char* name;
    std::string_view bytes;
    UnreservedBytes unreserved;
    Text expected;
};

TEST(PercentEncode, Cases)
{
    using enum UnreservedBytes;
    const PercentCase cases[] = {
        {"nothing", "", Keep, ""},
        {"UTF-8 of 张三", "\xE5\xBC\xA0\xE4\xB8\x89", Keep, "%E5%BC%A0%E4%B8%89"},
        {"emoji", "\xF0\x9F\x98\x80", Keep, "%F0%9F%98%80"},
        {"space is %20, never +", "a b+c", Keep, "a%20b%2Bc"},
        {"underscore and tilde are encoded", "a_b~c", Keep, "a%5Fb%7Ec"},
        {"range borders", ",-./09:@AZ[`az{", Keep, "%2C-.%2F09%3A%40AZ%5B%60az%7B"},
        {"zero bytes are encoded, not an end", std::string_view("a\0b", 3), Keep, "a%00b"},
        {"leading zero digit, delete, last byte", "\t\x7F\xFF", Keep, "%09%7F%FF"},
        {"everything encoded", "a-1.", Encode, "%61%2D%31%2E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.bytes, c.unreserved), c.expected) << c.name;
    }
}

TEST(PercentEncode, KeepsExactlyTheSixtyFourUnreservedBytes)
{
    Text all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const Text kept = PercentEncode(all);
    EXPECT_EQ(kept.size(), 64u + (256u - 64u) * 3);
    EXPECT_EQ(PercentEncode(all, UnreservedBytes::Encode).size(), 256u * 3);
}

}  // namespace
