#include "service/picture/text_fit.h"

#include <algorithm>

namespace {

// A longer line may be this much longer than in the most balanced break when
// the break falls at one of the name's own separators.
constexpr qreal kSeparatorSlack = 1.3;

qreal LongestLine(const TextLayout& layout, const QStringList& lines, int px)
{
    qreal longest = 0;
    for (const QString& line : lines) longest = std::max(longest, layout.Width(line, px));
    return longest;
}

// The narrowest width, down to half the given one, that still takes two lines:
// both lines then come out about equally long.
QStringList BalancedTwoLines(const TextLayout& layout, const QString& text, int px, qreal width)
{
    QStringList best = layout.BreakLines(text, px, width);
    qreal low = width / 2;
    qreal high = width;
    for (int step = 0; step < 7; ++step) {
        const qreal middle = (low + high) / 2;
        QStringList lines = layout.BreakLines(text, px, middle);
        if (lines.size() <= 2) {
            best = std::move(lines);
            high = middle;
        } else {
            low = middle;
        }
    }
    return best;
}

// A name's own separators, the middle dot of transliterated names and spaces,
// are where a reader expects it to break: the break after the one that gives
// the most even lines, when both fit and they stay nearly as even as `balanced`.
QStringList AtOwnSeparator(const TextLayout& layout, const QString& text, int px, qreal width,
                           const QStringList& balanced)
{
    const qreal limit = LongestLine(layout, balanced, px) * kSeparatorSlack;
    QStringList best;
    qreal bestLongest = 0;
    for (qsizetype at = 1; at + 1 < text.size(); ++at) {
        const QChar c = text[at - 1];
        if (c != QChar(0x00B7) && c != QChar(0x30FB) && c != QChar(u' ')) continue;
        if (text[at].isMark()) continue;  // the separator carries a mark: no break there
        const QStringList lines = {text.left(at).trimmed(), text.mid(at).trimmed()};
        if (lines[0].isEmpty() || lines[1].isEmpty()) continue;
        const qreal longest = LongestLine(layout, lines, px);
        if (longest > width || longest > limit || (!best.isEmpty() && longest >= bestLongest)) continue;
        best = lines;
        bestLongest = longest;
    }
    return best;
}

// The largest of the sizes largest, largest - 2, ... down to smallest for which
// `fits` holds, or 0 for none. Text grows with its size, so once a size fits,
// every smaller one does: a binary search finds it in a handful of steps.
template <typename Fits>
int LargestFitting(int largest, int smallest, Fits fits)
{
    int low = 0;                               // steps down from largest; all before `low` fail
    int high = (largest - smallest) / 2 + 1;   // the first step known to fit, or one past the last
    while (low < high) {
        const int middle = (low + high) / 2;
        if (fits(largest - 2 * middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low <= (largest - smallest) / 2 ? largest - 2 * low : 0;
}

}  // namespace

TextFit FitName(const QString& name, const QString& separator, const FitLimits& limits, const TextLayout& layout)
{
    const QString text = name + separator;
    const int oneLinePx = LargestFitting(limits.largestPx, limits.smallestOneLinePx,
                                         [&](int px) { return layout.Width(text, px) <= limits.width; });
    if (oneLinePx > 0) return TextFit{oneLinePx, {text}, false};
    const int twoLinePx = LargestFitting(limits.largestTwoLinePx, limits.smallestPx, [&](int px) {
        return layout.BreakLines(text, px, limits.width).size() <= 2;
    });
    if (twoLinePx > 0) {
        const QStringList balanced = BalancedTwoLines(layout, text, twoLinePx, limits.width);
        const QStringList own = AtOwnSeparator(layout, text, twoLinePx, limits.width, balanced);
        return TextFit{twoLinePx, own.isEmpty() ? balanced : own, false};
    }

    // Still too long: the first line as broken, the rest of the name cut short.
    const int px = limits.smallestPx;
    const QString first = layout.BreakLines(name, px, limits.width).value(0);
    // Names never start with a space, so the first line starts the name.
    const QString rest = name.mid(first.size()).trimmed();
    const qreal room = limits.width - layout.Width(separator, px);
    const QString second = layout.Elided(rest, px, room);
    return TextFit{px, {first, second + separator}, second != rest};
}
