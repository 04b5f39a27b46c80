// Counts of events an operator may want to watch. Plain atomics, so that any
// reporter can read them from any thread without asking the parts that count.
#pragma once

#include <atomic>
#include <cstdint>

struct EventCounters {
    // Idle connections closed to make room for a new client at the connection bound.
    std::atomic<std::uint64_t> connectionsEvicted{0};
    // Connections turned away with 503 because every slot was busy with a request.
    std::atomic<std::uint64_t> connectionsRefused{0};
    // Picture requests answered 503 because the drawing queue was full.
    std::atomic<std::uint64_t> drawsRefused{0};
    // Messages Qt reported, and those of them not written out because of the rate limit.
    std::atomic<std::uint64_t> qtMessages{0};
    std::atomic<std::uint64_t> qtMessagesDropped{0};
    // Request log lines dropped because whatever reads the log fell behind.
    std::atomic<std::uint64_t> logLinesDropped{0};
    // Connections closed because handling them failed (a buffer that could not grow).
    std::atomic<std::uint64_t> connectionsFailed{0};
};

// The one set of counters of this process.
EventCounters& Counters();
