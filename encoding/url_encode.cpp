/*
 * Percent-encodes a text for a URL query, turning it into UTF-8 first unless `useUtf8` is zero.
 */
#include "encoding/url_encode.h"

#include <string_view>

#include "encoding/code_page.h"
#include "encoding/percent_encode.h"
#include "encoding/text_bytes.h"

namespace {

// The name arrives as the program's own 8-bit text.
constexpr std::int32_t kSystemCodePage = 0;

}  // namespace

Text UrlEncode(const Text& text, std::optional<int> keepUnreserved, std::optional<int> useUtf8)
{
    const std::string_view name = TextBytes(text);
    if (name.empty()) return Text();

    // Code page 0 is passed because GbkToUtf8 would otherwise read the text as GBK.
    const Text source = useUtf8.value_or(1) != 0 ? GbkToUtf8(text, kSystemCodePage) : Text(name);
    return PercentEncode(source, keepUnreserved.value_or(1) != 0 ? UnreservedBytes::Keep : UnreservedBytes::Encode);
}
