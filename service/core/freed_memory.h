// Giving the system back the memory the process freed.
#pragma once

// glibc's malloc keeps what threads free in their arenas and gives back only
// what lies at the top of a heap. A cache that drops old pictures for new
// ones leaves holes all through the drawing threads' heaps (about 35 MB of
// the service's 275 after a minute of new names), resident though unused.
// This hands every free page of every arena back to the system: a pass over
// the free lists and an madvise for each large free chunk, a few milliseconds.
void GiveBackFreedMemory();
