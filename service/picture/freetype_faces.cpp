#include "service/picture/freetype_faces.h"

#include <cstdint>
#include <unordered_map>

#include "service/picture/face_coverage.h"

namespace {

class ThreadFaces {
public:
    ThreadFaces() { FT_Init_FreeType(&library_); }
    ~ThreadFaces()
    {
        for (auto& [id, face] : faces_) {
            if (face != nullptr) FT_Done_Face(face);
        }
        FT_Done_FreeType(library_);
    }
    ThreadFaces(const ThreadFaces&) = delete;
    ThreadFaces& operator=(const ThreadFaces&) = delete;

    FT_Face Open(const PictureFace& picture)
    {
        auto [found, added] = faces_.try_emplace(picture.id, nullptr);
        if (!added || library_ == nullptr) return found->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library_, picture.file.c_str(), picture.index, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
        found->second = face;
        return face;
    }

private:
    FT_Library library_ = nullptr;
    std::unordered_map<std::uint64_t, FT_Face> faces_;
};

}  // namespace

FT_Face ThreadFreeTypeFace(const PictureFace& face)
{
    thread_local ThreadFaces faces;
    return faces.Open(face);
}
