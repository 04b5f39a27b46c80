// The two commands of the window, bound to the clicks of its buttons.
#pragma once

#include "commands/control_properties.h"

// "生成": asks the picture service for the chosen template and name and shows the answer.
void OnGenerateClicked(PropertyAccess& window);
// "保存": writes the shown picture's bytes into a new numbered .jpg file in the
// save folder (process/save_location.h): beside a copy of the program run from a
// folder of its own, in the user's pictures folder for an installed program.
void OnSaveClicked(PropertyAccess& window);
