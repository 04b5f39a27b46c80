// How the window binds its events to handlers: one row per bound event. The
// commands are plain functions of the window's property access; the program's
// main routine hands its table to the window, and test builds hand their own.
#pragma once

#include <optional>

#include "commands/control_properties.h"

enum class EventKind { Created, Click };

using EventHandler = void (*)(PropertyAccess& window);

// One row of the handler table; no source means the main window itself.
struct HandlerBinding {
    std::optional<ControlName> source;
    EventKind event;
    EventHandler handler;
};
