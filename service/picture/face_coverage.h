// Which characters the picture faces can draw, decided from the faces' own
// character maps. Text handed to Qt holds only covered characters, so its layout
// never has to search every installed font for a glyph (seconds for one
// combining mark that no face has, and a flood of warnings).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

struct PictureFace {
    QString family;
    std::string file;  // the font file fontconfig matched for the family, bold where there is one
    int index = 0;     // the face's index inside that file
    bool colour = false;  // a colour bitmap face (emoji), drawn as pictures rather than outlines
};

class FaceCoverage {
public:
    // Looks every family up once; families that are not installed are left out.
    explicit FaceCoverage(const QStringList& families);
    ~FaceCoverage();
    FaceCoverage(const FaceCoverage&) = delete;
    FaceCoverage& operator=(const FaceCoverage&) = delete;

    // Whether one of the installed faces has a glyph for `code`. Safe from any thread.
    bool Covers(char32_t code) const;
    // Whether the first face that has `code`, the one Qt takes it from, is a colour face.
    bool DrawsInColour(char32_t code) const;
    // Whether the colour face has `code`, even where an earlier face draws it.
    bool ColourFaceHas(char32_t code) const;
    // The first colour face (the designs list one), or nothing.
    const PictureFace* ColourFace() const;

    // The installed faces, in the order of the families given.
    const std::vector<PictureFace>& Faces() const { return faces_; }
    QStringList Families() const;

private:
    std::vector<PictureFace> faces_;
    struct CharacterSet;
    std::unique_ptr<CharacterSet> covered_;  // the union of the faces' character maps, read-only once made
};
