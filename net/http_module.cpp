// The one symbol that the HTTP module exports.
#include "net/http_module.h"

#include "net/http_read_file.h"

extern "C" __attribute__((visibility("default"))) const HttpModuleEntry* BiaobaiHttpModuleEntry()
{
    static const HttpModuleEntry entry{kHttpModuleInterfaceVersion, HttpReadFile};
    return &entry;
}
