/*
 * Looks up each family through fontconfig and keeps the installed face it matches, with its file,
 * index and colour flag. It also keeps that face's character map, both alone and merged into one
 * union. Covers asks the union; DrawsInColour and ColourFaceHas ask one face's map, found by its
 * position in faces_.
 */
#include "service/picture/face_coverage.h"

#include <fontconfig/fontconfig.h>

namespace {

// A match may list several family names, so each one is compared, ignoring case.
bool HasFamily(FcPattern* pattern, const QByteArray& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.constData())) == 0) return true;
    }
    return false;
}

}  // namespace

struct FaceCoverage::CharacterSet {
    CharacterSet() = default;
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;
    ~CharacterSet()
    {
        FcCharSetDestroy(set);
        for (FcCharSet* face : faces) FcCharSetDestroy(face);
    }
    FcCharSet* set = FcCharSetCreate();  // every face's characters
    std::vector<FcCharSet*> faces;       // each face's own, in the order of the faces
};

FaceCoverage::FaceCoverage(const QStringList& families) : covered_(std::make_unique<CharacterSet>())
{
    for (const QString& family : families) {
        const QByteArray name = family.toUtf8();
        FcPattern* request = FcPatternCreate();
        FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        // Bold is asked for; a family without it matches its nearest weight.
        FcPatternAddInteger(request, FC_WEIGHT, FC_WEIGHT_BOLD);
        FcConfigSubstitute(nullptr, request, FcMatchPattern);
        FcDefaultSubstitute(request);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, request, &result);
        FcPatternDestroy(request);
        if (match == nullptr) continue;

        // fontconfig always answers with some face; only the family asked for counts.
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        if (HasFamily(match, name) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) {
            PictureFace face;
            face.family = family;
            face.file = reinterpret_cast<const char*>(file);
            // Without an index in the match, the index stays 0.
            FcPatternGetInteger(match, FC_INDEX, 0, &face.index);
            FcBool colour = FcFalse;
            face.colour = FcPatternGetBool(match, FC_COLOR, 0, &colour) == FcResultMatch && colour;
            // The two vectors grow together only here, so index i names the same face in both. The
            // copy keeps the map alive after the match that owns charset is destroyed.
            faces_.push_back(face);
            FcCharSetMerge(covered_->set, charset, nullptr);
            covered_->faces.push_back(FcCharSetCopy(charset));
        }
        FcPatternDestroy(match);
    }
}

FaceCoverage::~FaceCoverage() = default;

bool FaceCoverage::Covers(char32_t code) const
{
    return FcCharSetHasChar(covered_->set, code);
}

bool FaceCoverage::DrawsInColour(char32_t code) const
{
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        // Only the first face with the code decides: a code that a plain face also has is not
        // drawn in colour.
        if (FcCharSetHasChar(covered_->faces[i], code)) return faces_[i].colour;
    }
    return false;
}

bool FaceCoverage::ColourFaceHas(char32_t code) const
{
    const PictureFace* colour = ColourFace();
    // The colour face's position in faces_, found by pointer difference, indexes its own map.
    return colour != nullptr && FcCharSetHasChar(covered_->faces[static_cast<std::size_t>(colour - faces_.data())], code);
}

const PictureFace* FaceCoverage::ColourFace() const
{
    for (const PictureFace& face : faces_) {
        if (face.colour) return &face;
    }
    return nullptr;
}

QStringList FaceCoverage::Families() const
{
    QStringList families;
    for (const PictureFace& face : faces_) families.append(face.family);
    return families;
}
