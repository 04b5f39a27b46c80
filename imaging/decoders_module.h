// The picture decoders as a module of their own (biaobai-decoders.so), loaded by
// the first picture the window shows: starting the window then does not load
// libjpeg, giflib and libpng.
#pragma once

#include "imaging/decode_picture.h"

namespace imaging {

// What the module hands the program; see HttpModuleEntry for why C++ values cross.
struct DecodersModuleEntry {
    int interfaceVersion;
    std::optional<DecodedPicture> (*decodePictureOfKind)(const ByteSet& bytes, PictureKind kind);
};

inline constexpr int kDecodersModuleInterfaceVersion = 2;
inline constexpr char kDecodersModuleFileName[] = "biaobai-decoders.so";
inline constexpr char kDecodersModuleEntrySymbol[] = "BiaobaiDecodersModuleEntry";

}  // namespace imaging
