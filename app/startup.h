// The program's main routine: start-up sequence, event loop, exit.
#pragma once

#include <span>
#include <string_view>

#include "commands/handler_table.h"

// Runs the program with the window's events bound by `handlers` and returns its
// exit status (0 after the window is closed).
int RunProgram(int argc, char** argv, std::span<const HandlerBinding> handlers);

// Reports an error the program cannot go on from (stderr, and a message box when
// a display is there) and ends the process with exit status 255.
[[noreturn]] void FatalError(std::string_view message);
