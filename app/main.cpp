#include <array>

#include "app/main_window.h"
#include "app/startup.h"
#include "commands/commands.h"

int main(int argc, char** argv)
{
    // The window's events and what they run: the created event needs nothing,
    // the two buttons run the commands.
    static constexpr std::array<HandlerBinding, 3> kHandlers{{
        {std::nullopt, EventKind::Created, OnMainWindowCreated},
        {ControlName::按钮1, EventKind::Click, OnGenerateClicked},
        {ControlName::按钮2, EventKind::Click, OnSaveClicked},
    }};
    return RunProgram(argc, argv, kHandlers);
}
