/*
 * Binds clicks on 按钮1 and 按钮2 to lambdas that only bump generateClicks and saveClicks.
 */
#include "recording_handlers.h"

#include <array>

int generateClicks = 0;
int saveClicks = 0;

std::span<const HandlerBinding> RecordingHandlers()
{
    static constexpr std::array<HandlerBinding, 2> table{{
        {ControlName::按钮1, EventKind::Click, [](PropertyAccess&) { ++generateClicks; }},
        {ControlName::按钮2, EventKind::Click, [](PropertyAccess&) { ++saveClicks; }},
    }};
    return table;
}
