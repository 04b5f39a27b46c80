/*
 * Maps each picture kind to its MIME type, extension and Chinese save-dialog filter.
 */
#include "imaging/picture_file_type.h"

namespace imaging {

PictureFileType FileTypeOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bmp: return {"image/bmp", "bmp", "BMP 图片 (*.bmp)"};
    case PictureKind::Jpeg: return {"image/jpeg", "jpg", "JPEG 图片 (*.jpg *.jpeg)"};
    case PictureKind::Ico: return {"image/vnd.microsoft.icon", "ico", "ICO 图标 (*.ico)"};
    case PictureKind::Cur: return {"image/x-win-bitmap", "cur", "CUR 光标 (*.cur)"};
    case PictureKind::Gif: return {"image/gif", "gif", "GIF 图片 (*.gif)"};
    case PictureKind::Pcx8:
    // Both PCX depths share one file type.
    case PictureKind::Pcx1: return {"image/vnd.zbrush.pcx", "pcx", "PCX 图片 (*.pcx)"};
    }
    // A value outside the enumerators falls back to generic bytes and an all-files filter.
    return {"application/octet-stream", "bin", "所有文件 (*)"};
}

}  // namespace imaging
