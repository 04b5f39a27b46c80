#include "imaging/picture_file_type.h"

namespace imaging {

PictureFileType FileTypeOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bmp: return {"image/bmp", "bmp"};
    case PictureKind::Jpeg: return {"image/jpeg", "jpg"};
    case PictureKind::Ico: return {"image/vnd.microsoft.icon", "ico"};
    case PictureKind::Cur: return {"image/x-win-bitmap", "cur"};
    case PictureKind::Gif: return {"image/gif", "gif"};
    case PictureKind::Pcx8:
    case PictureKind::Pcx1: return {"image/vnd.zbrush.pcx", "pcx"};
    }
    return {"application/octet-stream", "bin"};
}

}  // namespace imaging
