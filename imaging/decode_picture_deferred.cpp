// DecodePicture for the window program: the first picture loads the decoders
// module, and every picture is decoded there.
#include "process/program_module.h"
#include "imaging/decoders_module.h"

namespace imaging {

namespace {

decltype(DecodersModuleEntry::decodePicture) LoadDecoders()
{
    const auto* entry = static_cast<const DecodersModuleEntry*>(
        LoadProgramModule(kDecodersModuleFileName, kDecodersModuleEntrySymbol));
    if (entry == nullptr || entry->interfaceVersion != kDecodersModuleInterfaceVersion ||
        entry->decodePicture == nullptr)
        ProgramModuleMismatch(kDecodersModuleFileName);
    return entry->decodePicture;
}

}  // namespace

std::optional<DecodedPicture> DecodePicture(const ByteSet& bytes)
{
    static const auto decodePicture = LoadDecoders();
    return decodePicture(bytes);
}

}  // namespace imaging
