// Threads of their own for drawing pictures, so that a slow picture never holds
// up the threads that read requests and answer everything else. The queue of
// pictures waiting to be drawn is bounded: past it, work is refused at once
// rather than piled up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DrawingPool {
public:
    DrawingPool(int threads, std::size_t queueLimit);
    // Stops as Stop() does.
    ~DrawingPool();
    DrawingPool(const DrawingPool&) = delete;
    DrawingPool& operator=(const DrawingPool&) = delete;

    // Queues the job; false, and the job is dropped, when `queueLimit` jobs are
    // already waiting or the pool has stopped.
    bool TrySubmit(std::function<void()> job);

    // Lets the jobs under way finish, drops those still waiting and ends the
    // threads. Whatever the jobs answer to must outlive this call.
    void Stop();

    std::size_t Waiting() const;

private:
    void Work();

    const std::size_t queueLimit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
