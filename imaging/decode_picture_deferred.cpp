// DecodePictureOfKind for the window program: the first picture loads the
// decoders module, and every picture is decoded there.
#include "process/program_module.h"
#include "imaging/decoders_module.h"

namespace imaging {

namespace {

decltype(DecodersModuleEntry::decodePictureOfKind) LoadDecoders()
{
    const auto* entry = static_cast<const DecodersModuleEntry*>(
        LoadProgramModule(kDecodersModuleFileName, kDecodersModuleEntrySymbol));
    if (entry == nullptr || entry->interfaceVersion != kDecodersModuleInterfaceVersion ||
        entry->decodePictureOfKind == nullptr)
        ProgramModuleMismatch(kDecodersModuleFileName);
    return entry->decodePictureOfKind;
}

}  // namespace

std::optional<DecodedPicture> DecodePictureOfKind(const ByteSet& bytes, PictureKind kind)
{
    static const auto decodePictureOfKind = LoadDecoders();
    return decodePictureOfKind(bytes, kind);
}

}  // namespace imaging
