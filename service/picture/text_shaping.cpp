#include "service/picture/text_shaping.h"

#include <algorithm>

#include <QTextBoundaryFinder>
#include <fribidi.h>
#include <hb.h>

#include "service/picture/design_faces.h"
#include "service/picture/picture_not_drawn.h"

namespace {

constexpr int kNoFace = -1;

struct CodePoint {
    char32_t code = 0;
    qsizetype at = 0;  // in UTF-16 units
    int face = kNoFace;
    hb_script_t script = HB_SCRIPT_COMMON;
    std::uint8_t level = 0;
};

std::vector<CodePoint> CodePointsOf(const QString& text)
{
    std::vector<CodePoint> points;
    points.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        const qsizetype at = i;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        points.push_back({code, at});
    }
    return points;
}

// Parts that make a cluster an emoji sequence of the colour face rather than
// characters of their own.
bool IsEmojiSequencePart(char32_t code)
{
    return code == 0xFE0F || code == 0x20E3 || code == 0x200D || (code >= 0x1F3FB && code <= 0x1F3FF) ||
           (code >= 0x1F1E6 && code <= 0x1F1FF) || (code >= 0xE0020 && code <= 0xE007F);
}

void ChooseFaces(const QString& text, std::vector<CodePoint>& points, const DesignFaces& faces)
{
    const int colour = faces.ColourFaceIndex();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    std::size_t first = 0;
    while (first < points.size()) {
        const qsizetype end = graphemes.toNextBoundary();
        std::size_t last = first + 1;
        while (last < points.size() && (end < 0 || points[last].at < end)) ++last;
        const auto anyInCluster = [&](auto predicate) {
            return std::any_of(points.begin() + static_cast<std::ptrdiff_t>(first),
                               points.begin() + static_cast<std::ptrdiff_t>(last), predicate);
        };
        // A digit, # or * with the emoji selector alone is no keycap.
        const char32_t lead = points[first].code;
        const bool keycapBase = (lead >= U'0' && lead <= U'9') || lead == U'#' || lead == U'*';
        const bool sequence = keycapBase ? anyInCluster([](const CodePoint& p) { return p.code == 0x20E3; })
                                         : anyInCluster([](const CodePoint& p) { return IsEmojiSequencePart(p.code); });
        // Asked of the face's own character map: the colour face maps the digits,
        // # and * for its keycaps without a picture of their own, so fontconfig
        // does not count them among its characters.
        hb_codepoint_t glyph = 0;
        if (colour != kNoFace && sequence &&
            hb_font_get_nominal_glyph(faces.Faces()[static_cast<std::size_t>(colour)].shaping.get(), lead, &glyph) != 0) {
            for (std::size_t i = first; i < last; ++i) points[i].face = colour;
        } else {
            const int base = faces.FaceFor(points[first].code);
            points[first].face = base;
            for (std::size_t i = first + 1; i < last; ++i) {
                const bool withBase = base != kNoFace && faces.FaceHas(static_cast<std::size_t>(base), points[i].code);
                points[i].face = withBase ? base : faces.FaceFor(points[i].code);
            }
        }
        first = last;
    }
}

// Each character's script, with common and inherited characters (spaces,
// punctuation, marks) taking the script of the text around them.
void ResolveScripts(std::vector<CodePoint>& points)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t last = HB_SCRIPT_INVALID;
    for (CodePoint& point : points) {
        const hb_script_t script = hb_unicode_script(unicode, point.code);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) last = script;
        point.script = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN
                           ? last
                           : script;
    }
    // Leading common characters take the first real script after them.
    hb_script_t next = HB_SCRIPT_LATIN;
    for (auto point = points.rbegin(); point != points.rend(); ++point) {
        if (point->script == HB_SCRIPT_INVALID) {
            point->script = next;
        } else {
            next = point->script;
        }
    }
}

// Embedding levels by the bidirectional algorithm, the paragraph's direction
// taken from its first strong character; text with nothing that reads right to
// left is all at level 0 without asking.
// Answers whether the paragraph reads right to left.
bool ResolveLevels(std::vector<CodePoint>& points)
{
    std::vector<FriBidiChar> codes(points.size());
    std::vector<FriBidiCharType> types(points.size());
    bool rightToLeft = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        codes[i] = points[i].code;
        types[i] = fribidi_get_bidi_type(codes[i]);
        rightToLeft = rightToLeft || FRIBIDI_IS_RTL(types[i]) || FRIBIDI_IS_EXPLICIT(types[i]) ||
                      FRIBIDI_IS_ISOLATE(types[i]);
    }
    if (!rightToLeft || points.empty()) return false;
    std::vector<FriBidiBracketType> brackets(points.size());
    fribidi_get_bracket_types(codes.data(), static_cast<FriBidiStrIndex>(codes.size()), types.data(), brackets.data());
    std::vector<FriBidiLevel> levels(points.size());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(types.size()),
                                            &direction, levels.data()) == 0) {
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) points[i].level = static_cast<std::uint8_t>(levels[i]);
    return FRIBIDI_IS_RTL(direction);
}

void Shape(const QString& text, ShapedRun& run, hb_script_t script, const PictureFace& face,
           std::vector<bool>& unsafeToBreak, ShapingBuffer& reused)
{
    hb_buffer_t* buffer = reused.Emptied();
    // A few units around the run go in as context, so that shaping at its edges
    // sees its neighbours (HarfBuzz looks at no more than five characters). Not
    // the whole text: for a name of many short runs that would cost its length
    // again for every run.
    constexpr qsizetype kContext = 10;
    const qsizetype start = std::max<qsizetype>(0, run.from - kContext);
    const qsizetype end = std::min<qsizetype>(text.size(), run.to + kContext);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()) + start,
                        static_cast<int>(end - start), static_cast<unsigned>(run.from - start),
                        static_cast<int>(run.to - run.from));
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, reused.Chinese());
    hb_shape(face.shaping.get(), buffer, nullptr, 0);
    // Short of memory, HarfBuzz gives what glyphs it has: a line with glyphs missing.
    if (!hb_buffer_allocation_successful(buffer)) throw PictureNotDrawn("no memory for shaping");

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const float perUnit = 1.0F / static_cast<float>(face.unitsPerEm);
    run.glyphs.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const auto cluster = static_cast<std::uint32_t>(infos[i].cluster + start);
        run.glyphs[i] = ShapedGlyph{infos[i].codepoint, static_cast<float>(positions[i].x_advance) * perUnit,
                                    static_cast<float>(positions[i].x_offset) * perUnit,
                                    static_cast<float>(positions[i].y_offset) * perUnit, cluster};
        if ((hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0) unsafeToBreak[cluster] = true;
    }
}

}  // namespace

ShapingBuffer::ShapingBuffer() : buffer_(hb_buffer_create()), chinese_(hb_language_from_string("zh-cn", -1)) {}

ShapingBuffer::~ShapingBuffer()
{
    hb_buffer_destroy(buffer_);
}

hb_buffer_t* ShapingBuffer::Emptied()
{
    hb_buffer_clear_contents(buffer_);
    // A buffer that could not be made, or could not grow, stays unusable
    // until it is made anew.
    if (!hb_buffer_allocation_successful(buffer_)) {
        hb_buffer_destroy(buffer_);
        buffer_ = hb_buffer_create();
    }
    return buffer_;
}

ShapedText ShapeText(const QString& text, const DesignFaces& faces, ShapingBuffer& buffer)
{
    std::vector<CodePoint> points = CodePointsOf(text);
    ChooseFaces(text, points, faces);
    ResolveScripts(points);
    ShapedText shaped;
    shaped.rightToLeft = ResolveLevels(points);
    shaped.advanceBefore.assign(static_cast<std::size_t>(text.size()) + 1, 0.0F);
    shaped.unsafeToBreak.assign(static_cast<std::size_t>(text.size()) + 1, false);
    for (std::size_t first = 0; first < points.size();) {
        std::size_t last = first + 1;
        while (last < points.size() && points[last].face == points[first].face &&
               points[last].level == points[first].level && points[last].script == points[first].script) {
            ++last;
        }
        if (points[first].face != kNoFace) {
            ShapedRun run;
            run.face = static_cast<std::size_t>(points[first].face);
            run.level = points[first].level;
            run.from = points[first].at;
            run.to = last < points.size() ? points[last].at : text.size();
            Shape(text, run, points[first].script, faces.Faces()[run.face], shaped.unsafeToBreak, buffer);
            for (const ShapedGlyph& glyph : run.glyphs) shaped.advanceBefore[glyph.cluster + 1] += glyph.advance;
            shaped.runs.push_back(std::move(run));
        }
        first = last;
    }
    // From each cluster's own advance to the advance of everything before a unit.
    float sum = 0;
    for (float& advance : shaped.advanceBefore) {
        sum += advance;
        advance = sum;
    }
    return shaped;
}

std::vector<const ShapedRun*> VisualOrder(const ShapedText& shaped)
{
    std::vector<const ShapedRun*> order;
    std::uint8_t highest = 0;
    std::uint8_t lowestOdd = 255;
    for (const ShapedRun& run : shaped.runs) {
        order.push_back(&run);
        highest = std::max(highest, run.level);
        if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (auto start = order.begin(); start != order.end();) {
            if ((*start)->level < level) {
                ++start;
                continue;
            }
            auto end = start;
            while (end != order.end() && (*end)->level >= level) ++end;
            std::reverse(start, end);
            start = end;
        }
    }
    return order;
}
