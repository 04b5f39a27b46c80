// Where Qt's own messages go. Qt warns on standard error by default, which is
// also the request log; a name full of characters no face covers makes it warn
// by the hundred. Ours are counted, and only the first few of each minute are
// written, to the system log, never among the request lines.
#pragma once

void InstallQtMessageHandler();
