#include "encoding/code_page.h"

#include <algorithm>
#include <string_view>

#include "encoding/charset.h"
#include "encoding/text_bytes.h"

namespace {

constexpr std::int32_t kSystemCodePage = 0;
constexpr std::int32_t kGbkCodePage = 936;
const Charset kSystemCharset = *CharsetOfCodePage(kSystemCodePage);
constexpr std::int32_t kUtf8CodePage = 65001;

// The units of a wide form before its first zero unit.
std::string_view UnitsBeforeZero(const ByteSet& wide)
{
    const auto* bytes = reinterpret_cast<const char*>(wide.data());
    std::size_t end = 0;
    while (end + 1 < wide.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    return std::string_view(bytes, end);
}

}  // namespace

ByteSet TextToWide(const Text& text, std::optional<std::int32_t> codePage)
{
    const std::string_view bytes = TextBytes(text);
    const std::optional<Charset> charset = CharsetOfCodePage(codePage.value_or(kUtf8CodePage));
    // Sized for the text as the system code page reads it, so that every wide
    // form of the same text has at least that size; a code page that needs more
    // units (UTF-8 given GB18030 bytes, for one) widens it rather than losing
    // characters. GBK is read in its own way for the size too, which keeps its
    // wide forms exact: GB18030 reads a few of GBK's unassigned pairs as
    // characters beyond the BMP.
    const Charset sizing = charset == Charset::Gbk ? Charset::Gbk : kSystemCharset;
    const std::string sizingUnits = DecodeToUtf16(bytes, sizing);
    ByteSet wide(sizingUnits.size() + 2, 0);
    if (!charset) return wide;

    const std::string units = *charset == sizing ? sizingUnits : DecodeToUtf16(bytes, *charset);
    if (units.size() + 2 > wide.size()) wide.resize(units.size() + 2, 0);
    std::copy(units.begin(), units.end(), wide.begin());
    return wide;
}

Text WideToText(const ByteSet& wide, std::optional<std::int32_t> codePage)
{
    const std::optional<Charset> charset = CharsetOfCodePage(codePage.value_or(kSystemCodePage));
    if (!charset) return Text();
    return EncodeFromUtf16(UnitsBeforeZero(wide), *charset);
}

Text GbkToUtf8(const Text& text, std::optional<std::int32_t> codePage)
{
    return WideToText(TextToWide(text, codePage.value_or(kGbkCodePage)), kUtf8CodePage);
}
