// Handlers that stand in for the commands in widget tests: they count the clicks
// that arrive.
#pragma once

#include <span>

#include "commands/handler_table.h"

extern int generateClicks;
extern int saveClicks;

// The main window's table with the two buttons bound to the counters.
std::span<const HandlerBinding> RecordingHandlers();
