// Which characters the picture faces can draw, decided from the faces' own
// character maps. Text handed to Qt holds only covered characters, so its layout
// never has to search every installed font for a glyph (seconds for one
// combining mark that no face has, and a flood of warnings).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

struct hb_font_t;

struct PictureFace {
    QString family;
    std::string file;  // the font file fontconfig matched for the family, bold where there is one
    int index = 0;     // the face's index inside that file
    std::uint64_t id = 0;  // the file's path and the index, hashed: the same in every run
    bool colour = false;  // a colour bitmap face (emoji), drawn as pictures rather than outlines
    // One weight only and lighter than bold (the CJK extension faces): drawn
    // widened so that its characters do not look thin beside bold neighbours.
    bool lighterThanBold = false;
    // The face for HarfBuzz, at a scale of its units per em. HarfBuzz fonts are
    // safe to shape with from several threads at once, so one serves them all.
    std::shared_ptr<hb_font_t> shaping;
    unsigned unitsPerEm = 1000;
};

// The font files opened for shaping, each once, shared by every design's faces.
class ShapingFaceFiles {
public:
    struct Face {
        std::shared_ptr<hb_font_t> font;
        unsigned unitsPerEm = 1;
        int weightClass = 400;  // from its OS/2 table
    };
    // The face at `index` of `file`, opened the first time it is asked for.
    Face Open(const std::string& file, int index);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, int>, Face> opened_;
};

// One design's faces, in the order its families prefer them, and which of them
// draws each character.
class DesignFaces {
public:
    // Looks every family up once; families that are not installed are left
    // out. The faces are opened through `files`, which must outlive them.
    DesignFaces(const QStringList& families, ShapingFaceFiles& files);
    ~DesignFaces();
    DesignFaces(const DesignFaces&) = delete;
    DesignFaces& operator=(const DesignFaces&) = delete;

    // Whether one of the installed faces has a glyph for `code`. Safe from any thread.
    bool Covers(char32_t code) const;
    // The index of the first face that has `code`, or -1 for none.
    int FaceFor(char32_t code) const;
    // Whether face `face` (an index into Faces()) has `code`.
    bool FaceHas(std::size_t face, char32_t code) const;
    // Whether the first face that has `code` is a colour face.
    bool DrawsInColour(char32_t code) const;
    // The index of the first colour face (the designs list one), or -1 for none.
    int ColourFaceIndex() const;

    // The installed faces, in the order of the families given.
    const std::vector<PictureFace>& Faces() const { return faces_; }
    QStringList Families() const;

private:
    std::vector<PictureFace> faces_;
    struct CharacterSet;
    std::unique_ptr<CharacterSet> covered_;  // the union of the faces' character maps, read-only once made
};
