/*
 * Returns freed malloc memory to the system on glibc builds; elsewhere it does nothing.
 */
#include "service/core/freed_memory.h"

#include <malloc.h>

void GiveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
