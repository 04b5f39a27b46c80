#include "service/picture/text_fit.h"

namespace {

QFont Sized(const QFont& base, int px)
{
    QFont font = base;
    font.setPixelSize(px);
    return font;
}

// The narrowest width, down to half the given one, that still takes two lines:
// both lines then come out about equally long.
QStringList BalancedTwoLines(const TextMeasure& measure, const QString& text, const QFont& font, qreal width)
{
    QStringList best = measure.BreakLines(text, font, width);
    qreal low = width / 2;
    qreal high = width;
    for (int step = 0; step < 7; ++step) {
        const qreal middle = (low + high) / 2;
        QStringList lines = measure.BreakLines(text, font, middle);
        if (lines.size() <= 2) {
            best = std::move(lines);
            high = middle;
        } else {
            low = middle;
        }
    }
    return best;
}

// The largest of the sizes largest, largest - 2, ... down to smallest for which
// `fits` holds, or 0 for none. Text grows with its size, so once a size fits,
// every smaller one does: a binary search finds it with a handful of layouts
// of the whole name instead of one for every size (a layout costs the more,
// the longer the name).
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

TextFit FitName(const QString& name, const QString& separator, const QFont& base, const FitLimits& limits,
                const TextMeasure& measure)
{
    const QString text = name + separator;
    const int oneLinePx = LargestFitting(limits.largestPx, limits.smallestOneLinePx, [&](int px) {
        return measure.Width(text, Sized(base, px)) <= limits.width;
    });
    if (oneLinePx > 0) return TextFit{Sized(base, oneLinePx), {text}, false};
    const int twoLinePx = LargestFitting(limits.largestTwoLinePx, limits.smallestPx, [&](int px) {
        return measure.BreakLines(text, Sized(base, px), limits.width).size() <= 2;
    });
    if (twoLinePx > 0) {
        const QFont font = Sized(base, twoLinePx);
        return TextFit{font, BalancedTwoLines(measure, text, font, limits.width), false};
    }

    // Still too long: the first line as broken, the rest of the name cut short.
    const QFont font = Sized(base, limits.smallestPx);
    const QString first = measure.BreakLines(name, font, limits.width).value(0);
    // Names never start with a space, so the first line starts the name.
    const QString rest = name.mid(first.size()).trimmed();
    const qreal room = limits.width - measure.Width(separator, font);
    const QString second = measure.Elided(rest, font, room);
    return TextFit{font, {first, second + separator}, second != rest};
}
