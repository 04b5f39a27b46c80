// Putting cached glyphs onto a picture by hand: coverage masks filled with a
// colour, and premultiplied pictures laid over. Pixels outside the target are
// left out; each call answers the part of the target it changed.
#pragma once

#include <cstdint>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

// The coverage of several glyphs added up in one mask, so that shadow and fill
// are each laid once over the whole line.
class CoverageMask {
public:
    explicit CoverageMask(const QRect& area);
    // Adds an Alpha8 mask whose top left is at `at`, saturating.
    void Add(const QImage& mask, QPoint at);
    const QRect& Area() const { return area_; }
    const std::uint8_t* Row(int y) const { return coverage_.data() + static_cast<std::size_t>(y) * area_.width(); }

private:
    QRect area_;
    std::vector<std::uint8_t> coverage_;
};

// `colour` (alpha included) over an RGB32 target wherever the mask, moved by
// `shift`, covers it.
QRect FillCoverage(QImage& target, const CoverageMask& mask, QPoint shift, const QColor& colour);

// A premultiplied ARGB picture over an RGB32 target, its top left at `at`.
QRect LayPremultiplied(QImage& target, const QImage& picture, QPoint at);
