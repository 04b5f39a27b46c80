// Writes log lines from a thread of its own. Whatever reads the log (a pipe, the
// journal) may stall or go away; the threads that answer requests must not wait
// for it, so lines past a bounded backlog are dropped and counted instead, as
// are lines a non-blocking reader does not take within a second.
// Lines are gathered into writes of up to a pipe's atomic size, a line waiting
// at most 50 ms for others.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class LogWriter {
public:
    LogWriter(int fd, std::size_t backlogBytes);
    // Close(), with a short wait.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues a whole line; dropped when the backlog is full. Any thread.
    void Write(std::string line);

    // Waits up to `wait` for the backlog to be written, then lets the writing
    // thread go: one stuck on a reader that never reads ends with the process.
    void Close(std::chrono::milliseconds wait = std::chrono::seconds(1));

private:
    struct State;
    static void WriteLines(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};
