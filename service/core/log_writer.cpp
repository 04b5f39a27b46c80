#include "service/core/log_writer.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "service/core/event_counters.h"
#include "service/core/request_log.h"

namespace {

constexpr auto kGatherTime = std::chrono::milliseconds(50);

}  // namespace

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
        const bool fillsAWrite = state_->backlogBytes < PIPE_BUF && state_->backlogBytes + line.size() >= PIPE_BUF;
        state_->backlogBytes += line.size();
        state_->lines.push_back(std::move(line));
        // The writing thread waits for a first line, then for a write's worth:
        // only those wake it.
        if (state_->lines.size() > 1 && !fillsAWrite) return;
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
    // Lines go out together, in writes of at most PIPE_BUF bytes: a pipe takes
    // such a write whole, so no other writer to it (a message on stderr) comes
    // between the bytes of a line. A line waits up to kGatherTime for others
    // to fill such a write, as a buffered access log does: a busy service
    // then makes one write for some thirty lines, and wakes their reader (a
    // journal, a container's log driver, which pays for every read) as
    // seldom. A longer line goes alone.
    std::unique_lock lock(state->mutex);
    // Made once, so that gathering lines never allocates: this thread has no
    // one to report a want of memory to.
    std::string batch;
    batch.reserve(PIPE_BUF);
    std::string alone;
    std::size_t lines = 0;
    for (;;) {
        state->changed.wait(lock, [&] { return state->closing || !state->lines.empty(); });
        if (state->lines.empty()) break;  // closing, and all written
        state->changed.wait_for(lock, kGatherTime,
                                [&] { return state->closing || state->backlogBytes >= PIPE_BUF; });
        batch.clear();
        alone.clear();
        lines = 0;
        if (state->lines.front().size() > PIPE_BUF) {
            alone = std::move(state->lines.front());  // a longer line goes alone, as it is
            state->lines.pop_front();
            lines = 1;
        }
        while (alone.empty() && !state->lines.empty() && batch.size() + state->lines.front().size() <= PIPE_BUF) {
            batch += state->lines.front();
            state->lines.pop_front();
            ++lines;
        }
        const std::string& written = alone.empty() ? batch : alone;
        lock.unlock();
        const std::size_t taken = WriteLogLine(state->fd, written);
        if (taken < written.size()) {
            // Each line ends in its newline: the ones before the first byte
            // not taken arrived whole, the rest, one cut short included, did not.
            const auto arrived = static_cast<std::size_t>(
                std::count(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(taken), '\n'));
            Counters().logLinesDropped.fetch_add(lines - std::min(arrived, lines), std::memory_order_relaxed);
        }
        lock.lock();
        state->backlogBytes -= written.size();
    }
    state->ended = true;
    state->changed.notify_all();
}
