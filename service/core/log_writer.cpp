#include "service/core/log_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "service/core/event_counters.h"
#include "service/core/request_log.h"

// Shared with the writing thread, which may outlive the writer.
struct LogWriter::State {
    int fd = 2;
    std::size_t backlogLimit = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    std::size_t backlogBytes = 0;
    bool closing = false;
    bool ended = false;
    std::thread thread;
};

LogWriter::LogWriter(int fd, std::size_t backlogBytes) : state_(std::make_shared<State>())
{
    state_->fd = fd;
    state_->backlogLimit = backlogBytes;
    state_->thread = std::thread([state = state_] { WriteLines(state); });
}

LogWriter::~LogWriter()
{
    Close();
}

void LogWriter::Write(std::string line)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing || state_->backlogBytes + line.size() > state_->backlogLimit) {
            Counters().logLinesDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        state_->backlogBytes += line.size();
        state_->lines.push_back(std::move(line));
    }
    state_->changed.notify_one();
}

void LogWriter::Close(std::chrono::milliseconds wait)
{
    std::unique_lock lock(state_->mutex);
    if (!state_->thread.joinable()) return;
    state_->closing = true;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(lock, wait, [this] { return state_->ended; });
    std::thread thread = std::move(state_->thread);
    lock.unlock();
    if (ended) {
        thread.join();
    } else {
        thread.detach();
    }
}

void LogWriter::WriteLines(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->closing || !state->lines.empty(); });
        if (state->lines.empty()) break;  // closing, and all written
        std::string line = std::move(state->lines.front());
        state->lines.pop_front();
        lock.unlock();
        WriteLogLine(state->fd, line);
        lock.lock();
        state->backlogBytes -= line.size();
    }
    state->ended = true;
    state->changed.notify_all();
}
