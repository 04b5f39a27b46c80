/*
 * Hands out the process's one counter set, a function-local static built on the first call.
 */
#include "service/core/event_counters.h"

EventCounters& Counters()
{
    static EventCounters counters;
    return counters;
}
