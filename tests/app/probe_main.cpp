// The real program with probe handlers in place of the commands, for tests under
// a real X server: "生成" prints one line with what a command can read from the
// window; "保存" prints "save".
#include <unistd.h>

#include <array>
#include <cstdio>
#include <variant>

#include "app/startup.h"
#include "process/program_directory.h"

namespace {

void PrintWhatGenerateReads(PropertyAccess& window)
{
    const Text name = std::get<Text>(window.ReadProperty(ControlName::名字, PropertyEditText));
    const auto selection = std::get<std::int32_t>(window.ReadProperty(ControlName::离婚, PropertyListSelection));
    std::printf("generate name=");
    for (unsigned char byte : name) std::printf("%02X", byte);
    char cwd[4096] = {};
    std::printf(" selection=%d cwd=%s dir=%s\n", selection, getcwd(cwd, sizeof cwd) ? cwd : "?",
                ProgramDirectory().c_str());
    std::fflush(stdout);
}

void PrintSave(PropertyAccess&)
{
    std::printf("save\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    static constexpr std::array<HandlerBinding, 2> kHandlers{{
        {ControlName::按钮1, EventKind::Click, PrintWhatGenerateReads},
        {ControlName::按钮2, EventKind::Click, PrintSave},
    }};
    return RunProgram(argc, argv, kHandlers);
}
