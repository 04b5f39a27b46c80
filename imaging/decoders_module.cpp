// The one symbol that the decoders module exports.
#include "imaging/decoders_module.h"

extern "C" __attribute__((visibility("default"))) const imaging::DecodersModuleEntry* BiaobaiDecodersModuleEntry()
{
    static const imaging::DecodersModuleEntry entry{imaging::kDecodersModuleInterfaceVersion,
                                                    imaging::DecodePictureOfKind};
    return &entry;
}
