#include "service/picture/cluster_text_measure.h"

#include <optional>

#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTransform>

#include "service/picture/colour_glyph.h"
#include "service/picture/face_coverage.h"
#include "service/picture/glyph_cache.h"

namespace {

// Clusters are laid out at this size and scaled: large enough that Qt's
// 1/64-pixel positions lose nothing at the sizes names are drawn.
constexpr int kReferencePx = 128;
// What the clusters kept per thread may take before the cache starts again:
// thousands of emoji, or a few clusters of a base with a hundred marks.
constexpr std::size_t kClusterBudgetBytes = 4u * 1024 * 1024;
const QString kEllipsis = QStringLiteral("…");
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

// A cluster as Qt lays it out on its own, in units of the type size; pens from
// the cluster's start on the baseline.
struct ClusterGlyphs {
    qreal em = 0;
    std::vector<PlacedColourGlyph> colour;
    std::vector<PlacedOutlineGlyph> outline;  // with ink: such as a combining mark from a text face
};

// A character that a text face draws, written to be shown as an emoji: a
// keycap (a digit, # or * with U+20E3, the variation selector between them or
// not), or another character that the colour face has, followed by the emoji
// variation selector U+FE0F. Qt would draw the character from the text face and
// a keycap's frame apart from it, empty.
bool AsksForEmojiForm(const QList<uint>& codes, qsizetype at, const FaceCoverage& faces)
{
    const char32_t code = codes[at];
    const char32_t next = at + 1 < codes.size() ? codes[at + 1] : 0;
    if (next != kEmojiSelector && next != kKeycap) return false;
    if (!faces.ColourFaceHas(code)) return false;
    const bool keyLabel = (code >= '0' && code <= '9') || code == '#' || code == '*';
    if (!keyLabel) return next == kEmojiSelector;
    return next == kKeycap || (at + 2 < codes.size() && codes[at + 2] == kKeycap);
}

// A cluster of several characters that the colour face has all of, the emoji
// selector aside.
bool WholeInColourFace(const QList<uint>& codes, const FaceCoverage& faces)
{
    if (codes.size() < 2) return false;
    for (const uint code : codes) {
        if (code != kEmojiSelector && !faces.ColourFaceHas(code)) return false;
    }
    return true;
}

ClusterGlyphs LayOutCluster(const QString& cluster, const QFont& reference)
{
    QTextLayout layout(cluster, reference);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    ClusterGlyphs laidOut;
    laidOut.em = line.naturalTextWidth() / kReferencePx;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const bool colour = IsColourFace(font);
        const std::uint64_t face = colour ? 0 : FaceIdentity(font);
        const bool embolden = !colour && IsLighterThanBold(font, reference);
        const QTransform toEm = QTransform::fromScale(1.0 / kReferencePx, 1.0 / kReferencePx);
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            const QPointF pen = QPointF(positions[g].x(), positions[g].y() - line.ascent()) / kReferencePx;
            if (colour) {
                laidOut.colour.push_back({glyphs[g], pen});
                continue;
            }
            const QPainterPath path = font.pathForGlyph(glyphs[g]);
            if (!path.isEmpty()) laidOut.outline.push_back({face, glyphs[g], toEm.map(path), embolden, pen});
        }
    }
    return laidOut;
}

std::size_t BytesOf(const QString& cluster, const ClusterGlyphs& glyphs)
{
    std::size_t bytes = 128 + static_cast<std::size_t>(cluster.size()) * 2 + glyphs.colour.size() * sizeof(PlacedColourGlyph);
    for (const PlacedOutlineGlyph& outline : glyphs.outline) {
        bytes += sizeof outline + static_cast<std::size_t>(outline.emPath.elementCount()) * 24;
    }
    return bytes;
}

// A cluster of one character that the colour face draws: its glyph and
// advance straight from the face. Qt's layout would read the glyph's bitmap to
// learn the advance, which doubles the cost of an emoji seen the first time.
std::optional<ClusterGlyphs> SingleColourGlyph(const QList<uint>& codes, const PictureFace* colourFace)
{
    if (colourFace == nullptr || codes.size() != 1) return std::nullopt;
    const std::optional<ColourGlyphAdvance> glyph = ColourGlyphFor(colourFace->file, colourFace->index, codes[0]);
    if (!glyph) return std::nullopt;
    ClusterGlyphs laidOut;
    laidOut.em = glyph->em;
    laidOut.colour.push_back({glyph->glyph, QPointF(0, 0)});
    return laidOut;
}

// The calling thread's clusters, for one font (families and weight) at a time.
ClusterGlyphs Cluster(const QString& fontKey, const QString& cluster, const QFont& reference,
                      const FaceCoverage& faces)
{
    thread_local QHash<QString, QHash<QString, ClusterGlyphs>> byFont;
    thread_local std::size_t bytes = 0;
    QHash<QString, ClusterGlyphs>& clusters = byFont[fontKey];
    if (auto found = clusters.constFind(cluster); found != clusters.constEnd()) return found.value();
    const QList<uint> codes = cluster.toUcs4();
    ClusterGlyphs laidOut = SingleColourGlyph(codes, faces.ColourFace()).value_or(ClusterGlyphs{});
    if (laidOut.colour.empty()) {
        if (WholeInColourFace(codes, faces)) {
            // The colour face alone makes the cluster one glyph where it has
            // one: a keycap, a ZWJ sequence. The emoji selector goes: it has
            // done its work by choosing the face, which lacks it, and Qt would
            // split the cluster at it.
            QFont colourOnly = reference;
            colourOnly.setFamilies({faces.ColourFace()->family});
            laidOut = LayOutCluster(QString(cluster).remove(QChar(kEmojiSelector)), colourOnly);
        } else {
            laidOut = LayOutCluster(cluster, reference);
        }
    }
    const std::size_t more = BytesOf(cluster, laidOut);
    if (bytes + more > kClusterBudgetBytes) {
        byFont.clear();
        bytes = 0;
    }
    bytes += more;
    byFont[fontKey].insert(cluster, laidOut);
    return laidOut;
}

bool IsRegionalIndicator(char32_t code)
{
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

char32_t CodeAt(const QString& text, qsizetype at)
{
    const QChar unit = text[at];
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(unit, text[at + 1]);
    }
    return unit.unicode();
}

// Where each grapheme cluster of `text` ends. Qt 6.4 pairs the regional
// indicators of flags wrongly after some emoji ("🌈🇨🇳" leaves 🇨 alone and
// joins 🇳 to the next flag's first letter), so they are paired here again,
// two by two from where each run of them starts.
std::vector<qsizetype> ClusterEnds(const QString& text)
{
    std::vector<bool> end(static_cast<std::size_t>(text.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) end[static_cast<std::size_t>(at)] = true;
    for (qsizetype at = 0; at < text.size();) {
        const char32_t code = CodeAt(text, at);
        if (!IsRegionalIndicator(code)) {
            at += QChar::requiresSurrogates(code) ? 2 : 1;
            continue;
        }
        int count = 0;
        for (; at < text.size() && IsRegionalIndicator(CodeAt(text, at)); at += 2) {
            if (count > 0) end[static_cast<std::size_t>(at)] = count % 2 == 0;
            ++count;
        }
    }
    std::vector<qsizetype> ends;
    for (qsizetype at = 1; at <= text.size(); ++at) {
        if (end[static_cast<std::size_t>(at)]) ends.push_back(at);
    }
    return ends;
}

QString TrimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

}  // namespace

bool HasColourGlyphs(QStringView text, const FaceCoverage& faces)
{
    const QList<uint> codes = text.toUcs4();
    for (qsizetype at = 0; at < codes.size(); ++at) {
        if (faces.DrawsInColour(codes[at]) || AsksForEmojiForm(codes, at, faces)) return true;
    }
    return false;
}

ClusterTextMeasure::ClusterTextMeasure(const FaceCoverage& faces, const QFont& base)
    : faces_(faces),
      reference_([&base] {
          QFont font = base;
          font.setPixelSize(kReferencePx);
          return font;
      }()),
      referenceMetrics_(reference_),
      fontKey_(base.families().join(QChar(0x1F)) + QChar(0x1F) + QString::number(base.weight()))
{
}

qreal ClusterTextMeasure::PlainEm(const QString& text) const
{
    if (auto found = plainEms_.constFind(text); found != plainEms_.constEnd()) return found.value();
    const qreal em = referenceMetrics_.horizontalAdvance(text) / kReferencePx;
    plainEms_.insert(text, em);
    return em;
}

std::vector<ClusterTextMeasure::Atom> ClusterTextMeasure::Graphemes(const QString& text, qsizetype start,
                                                                    qsizetype length) const
{
    const QString part = text.mid(start, length);
    std::vector<Atom> graphemes;
    qsizetype from = 0;
    for (const qsizetype to : ClusterEnds(part)) {
        Atom grapheme;
        grapheme.start = start + from;
        grapheme.length = to - from;
        const QString cluster = part.mid(from, to - from);
        grapheme.colour = HasColourGlyphs(cluster, faces_);
        grapheme.em = grapheme.colour ? Cluster(fontKey_, cluster, reference_, faces_).em : PlainEm(cluster);
        grapheme.trimmedEm = cluster.trimmed().isEmpty() ? 0 : grapheme.em;
        graphemes.push_back(grapheme);
        from = to;
    }
    return graphemes;
}

const std::vector<ClusterTextMeasure::Atom>& ClusterTextMeasure::Atoms(const QString& text) const
{
    auto found = atoms_.find(text);
    if (found == atoms_.end()) found = atoms_.insert(text, MakeAtoms(text));
    return found.value();
}

std::vector<ClusterTextMeasure::Atom> ClusterTextMeasure::MakeAtoms(const QString& text) const
{
    // Where a line may end.
    std::vector<bool> breakAt(static_cast<std::size_t>(text.size()) + 1, false);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
        breakAt[static_cast<std::size_t>(at)] = true;
    }

    // Colour clusters on their own, plain text between them cut where lines may end.
    std::vector<Atom> atoms;
    qsizetype plainStart = -1;
    const auto endPlain = [&](qsizetype end) {
        if (plainStart < 0) return;
        Atom plain;
        plain.start = plainStart;
        plain.length = end - plainStart;
        const QString piece = text.mid(plain.start, plain.length);
        plain.em = PlainEm(piece);
        const QString trimmed = TrimmedEnd(piece);
        plain.trimmedEm = trimmed.size() == piece.size() ? plain.em : PlainEm(trimmed);
        plain.breakAfter = breakAt[static_cast<std::size_t>(end)];
        atoms.push_back(plain);
        plainStart = -1;
    };
    qsizetype from = 0;
    for (const qsizetype to : ClusterEnds(text)) {
        const QString cluster = text.mid(from, to - from);
        if (!HasColourGlyphs(cluster, faces_)) {
            if (plainStart >= 0 && breakAt[static_cast<std::size_t>(from)]) endPlain(from);
            if (plainStart < 0) plainStart = from;
            from = to;
            continue;
        }
        endPlain(from);
        Atom colour;
        colour.start = from;
        colour.length = to - from;
        colour.colour = true;
        colour.em = colour.trimmedEm = Cluster(fontKey_, cluster, reference_, faces_).em;
        colour.breakAfter = breakAt[static_cast<std::size_t>(to)];
        atoms.push_back(colour);
        from = to;
    }
    endPlain(text.size());
    return atoms;
}

qreal ClusterTextMeasure::Width(const QString& text, const QFont& font) const
{
    qreal em = 0;
    for (const Atom& atom : Atoms(text)) em += atom.em;
    return em * font.pixelSize();
}

QStringList ClusterTextMeasure::BreakLines(const QString& text, const QFont& font, qreal width) const
{
    const qreal px = font.pixelSize();
    const std::vector<Atom>& atoms = Atoms(text);
    QStringList lines;
    qsizetype lineStart = 0;
    qreal lineEm = 0;
    bool lineEmpty = true;
    const auto endLine = [&](qsizetype end) {
        lines.append(text.mid(lineStart, end - lineStart).trimmed());
        lineStart = end;
        lineEm = 0;
        lineEmpty = true;
    };
    for (std::size_t first = 0; first < atoms.size();) {
        // The atoms up to the next place where a line may end go on one line together.
        std::size_t last = first;
        while (last + 1 < atoms.size() && !atoms[last].breakAfter) ++last;
        qreal em = 0;
        for (std::size_t i = first; i < last; ++i) em += atoms[i].em;
        const qreal trimmedEm = em + atoms[last].trimmedEm;
        em += atoms[last].em;

        if ((lineEm + trimmedEm) * px <= width) {
            lineEm += em;
            lineEmpty = false;
        } else if (!lineEmpty) {
            endLine(atoms[first].start);
            continue;  // the same atoms again, on a line of their own
        } else {
            // Wider than a whole line: broken between any two grapheme clusters.
            const qsizetype start = atoms[first].start;
            const qsizetype end = atoms[last].start + atoms[last].length;
            for (const Atom& grapheme : Graphemes(text, start, end - start)) {
                if (!lineEmpty && (lineEm + grapheme.trimmedEm) * px > width) endLine(grapheme.start);
                lineEm += grapheme.em;
                lineEmpty = false;
            }
        }
        first = last + 1;
    }
    if (!lineEmpty) endLine(text.size());
    return lines;
}

QString ClusterTextMeasure::Elided(const QString& text, const QFont& font, qreal room) const
{
    const qreal px = font.pixelSize();
    if (Width(text, font) <= room) return text;
    const qreal ellipsisEm = PlainEm(kEllipsis);
    qreal em = 0;
    qsizetype end = 0;
    for (const Atom& grapheme : Graphemes(text, 0, text.size())) {
        if ((em + grapheme.em + ellipsisEm) * px > room) break;
        em += grapheme.em;
        end = grapheme.start + grapheme.length;
    }
    return text.left(end) + kEllipsis;
}

LineGlyphs ClusterTextMeasure::Glyphs(const QString& line, const QFont& font) const
{
    const qreal px = font.pixelSize();
    const std::vector<Atom>& atoms = Atoms(line);
    const QtTextMeasure qt;
    LineGlyphs glyphs;
    qreal x = 0;
    for (std::size_t first = 0; first < atoms.size();) {
        const Atom& atom = atoms[first];
        if (atom.colour) {
            const QString text = line.mid(atom.start, atom.length);
            const ClusterGlyphs cluster = Cluster(fontKey_, text, reference_, faces_);
            for (const PlacedColourGlyph& glyph : cluster.colour) {
                glyphs.colourGlyphs.push_back({glyph.glyph, QPointF(x, 0) + glyph.pen * px});
            }
            for (PlacedOutlineGlyph glyph : cluster.outline) {
                glyph.pen = QPointF(x, 0) + glyph.pen * px;
                glyphs.outlineGlyphs.push_back(std::move(glyph));
            }
            x += atom.em * px;
            ++first;
            continue;
        }
        // Plain text up to the next colour cluster goes to Qt in one piece.
        std::size_t end = first;
        qreal em = 0;
        while (end < atoms.size() && !atoms[end].colour) em += atoms[end++].em;
        const qsizetype length = atoms[end - 1].start + atoms[end - 1].length - atom.start;
        for (PositionedRun& run : qt.Glyphs(line.mid(atom.start, length), font).runs) {
            run.origin += QPointF(x, 0);
            glyphs.runs.push_back(std::move(run));
        }
        x += em * px;
        first = end;
    }
    return glyphs;
}
