/*
 * Finds, through fontconfig, one installed face per family a design names, keeping a match only
 * when it carries that family. For each kept face it records the file, index, colour flag and a
 * hash id, and its character map both alone and merged into one union. Each face is opened for
 * HarfBuzz through the shared ShapingFaceFiles, which opens each file and index once. Covers asks
 * the union; FaceFor, FaceHas and DrawsInColour walk the per-face maps, whose order matches
 * faces_.
 */
#include "service/picture/design_faces.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <hb.h>

namespace {

// A match may carry several family names, so each one is compared, ignoring case.
bool HasFamily(FcPattern* pattern, const QByteArray& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.constData())) == 0) return true;
    }
    return false;
}

std::uint64_t Fnv1a(const std::string& bytes, int index)
{
    // Hashes the path, then '#', then the decimal index: "a.ttc" with index 2 hashes the bytes
    // "a.ttc#2", so two faces of one file get different ids.
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const unsigned char byte : bytes + "#" + std::to_string(index)) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

}  // namespace

// The file is mapped, not read, and each file once: the designs share most of
// their faces, and every mapping's pages would count again towards the
// resident memory.
ShapingFaceFiles::Face ShapingFaceFiles::Open(const std::string& file, int index)
{
    const std::lock_guard lock(mutex_);
    // try_emplace looks up and reserves the entry under one lock, so a repeated file and index
    // gets the first call's font, and other callers wait while a new one opens.
    auto [found, added] = opened_.try_emplace({file, index});
    Face& shaping = found->second;
    if (!added) return shaping;
    hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
    // The face holds its own reference to the blob, and the font to the face, so each can be
    // released once the next holds it.
    hb_blob_destroy(blob);
    shaping.unitsPerEm = std::max(1u, hb_face_get_upem(hbFace));
    hb_blob_t* os2 = hb_face_reference_table(hbFace, HB_TAG('O', 'S', '/', '2'));
    unsigned length = 0;
    const auto* table = reinterpret_cast<const unsigned char*>(hb_blob_get_data(os2, &length));
    // Bytes 4 and 5 of OS/2, big-endian, are the weight class: 0x02, 0xBC gives 700. A missing or
    // shorter table gives 400.
    shaping.weightClass = length >= 6 ? table[4] << 8 | table[5] : 400;
    hb_blob_destroy(os2);
    hb_font_t* font = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    hb_font_make_immutable(font);
    shaping.font = std::shared_ptr<hb_font_t>(font, hb_font_destroy);
    return shaping;
}

struct DesignFaces::CharacterSet {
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

DesignFaces::DesignFaces(const QStringList& families, ShapingFaceFiles& files) : covered_(std::make_unique<CharacterSet>())
{
    for (const QString& family : families) {
        const QByteArray name = family.toUtf8();
        FcPattern* request = FcPatternCreate();
        FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        // Asks for bold; a family without a bold face still matches its nearest weight, which
        // lighterThanBold then flags.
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
            FcPatternGetInteger(match, FC_INDEX, 0, &face.index);
            FcBool colour = FcFalse;
            face.colour = FcPatternGetBool(match, FC_COLOR, 0, &colour) == FcResultMatch && colour;
            face.id = Fnv1a(face.file, face.index);
            const ShapingFaceFiles::Face shaping = files.Open(face.file, face.index);
            face.unitsPerEm = shaping.unitsPerEm;
            face.lighterThanBold = !face.colour && shaping.weightClass < 600;
            face.shaping = shaping.font;
            faces_.push_back(face);
            // faces_ and covered_->faces grow together only here, so index i names the same face
            // in both. The copy keeps its own reference because the match, which owns charset, is
            // destroyed below.
            FcCharSetMerge(covered_->set, charset, nullptr);
            covered_->faces.push_back(FcCharSetCopy(charset));
        }
        FcPatternDestroy(match);
    }
}

DesignFaces::~DesignFaces() = default;

bool DesignFaces::Covers(char32_t code) const
{
    return FcCharSetHasChar(covered_->set, code);
}

int DesignFaces::FaceFor(char32_t code) const
{
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        // The first face in family order that has the code wins.
        if (FcCharSetHasChar(covered_->faces[i], code)) return static_cast<int>(i);
    }
    return -1;
}

bool DesignFaces::FaceHas(std::size_t face, char32_t code) const
{
    // An index past the faces gives false instead of reading out of range.
    return face < faces_.size() && FcCharSetHasChar(covered_->faces[face], code);
}

bool DesignFaces::DrawsInColour(char32_t code) const
{
    const int face = FaceFor(code);
    return face >= 0 && faces_[static_cast<std::size_t>(face)].colour;
}

int DesignFaces::ColourFaceIndex() const
{
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (faces_[i].colour) return static_cast<int>(i);
    }
    return -1;
}

QStringList DesignFaces::Families() const
{
    QStringList families;
    for (const PictureFace& face : faces_) families.append(face.family);
    return families;
}
