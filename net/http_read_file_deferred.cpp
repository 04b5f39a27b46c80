// HttpReadFile for the window program: the first call loads the HTTP module and
// every call goes on to the module's fetch, which sends exactly the request that
// a statically linked fetch would.
#include "process/program_module.h"
#include "net/http_module.h"
#include "net/http_read_file.h"

namespace {

decltype(HttpModuleEntry::readFile) LoadFetch()
{
    const auto* entry = static_cast<const HttpModuleEntry*>(LoadProgramModule(kHttpModuleFileName, kHttpModuleEntrySymbol));
    if (entry == nullptr || entry->interfaceVersion != kHttpModuleInterfaceVersion || entry->readFile == nullptr)
        ProgramModuleMismatch(kHttpModuleFileName);
    return entry->readFile;
}

}  // namespace

ByteSet HttpReadFile(const Text& url)
{
    static const auto readFile = LoadFetch();
    return readFile(url);
}
