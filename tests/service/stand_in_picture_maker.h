// A picture maker of a test's own: its pictures come from `draw`, its names as
// drawn from `nameAsDrawn` (the name as sent without one), and every character
// counts as an outline glyph.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "service/greeting/picture_maker.h"

class StandInPictureMaker : public PictureMaker {
public:
    using Draw = std::function<ByteSet(const PictureRequest&)>;
    using NameRule = std::function<std::string(const std::string&)>;

    explicit StandInPictureMaker(Draw draw, NameRule nameAsDrawn = {})
        : draw_(std::move(draw)), nameAsDrawn_(std::move(nameAsDrawn))
    {
    }

    std::string NameAsDrawn(const std::string& utf8) const override
    {
        return nameAsDrawn_ ? nameAsDrawn_(utf8) : utf8;
    }
    GlyphKind KindOf(char32_t) const override { return GlyphKind::kOutline; }
    ByteSet Make(const PictureRequest& drawn) override { return draw_(drawn); }

private:
    Draw draw_;
    NameRule nameAsDrawn_;
};
