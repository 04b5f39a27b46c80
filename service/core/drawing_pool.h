// Threads of their own for drawing pictures, so that a slow picture never holds
// up the threads that read requests and answer everything else. The queue of
// pictures waiting to be drawn is bounded by the work it holds, as estimated for
// each picture: past the bound, work is refused at once rather than piled up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Estimated drawing work, in the milliseconds the pictures' cost estimates are
// given in, allowed to wait per drawing thread: a new picture asked for when the
// queue is full would wait at most about this long.
inline constexpr double kQueuedDrawMillisecondsPerThread = 150;

class DrawingPool {
public:
    // Starts a thread that runs `work` and ends when `work` returns.
    using ThreadStarter = std::function<void(std::function<void()> work)>;

    // `workLimit` is in the units the jobs' estimates are given in. Without a
    // starter the threads are plain std::threads.
    DrawingPool(int threads, double workLimit, ThreadStarter start = {});
    // Stops as Stop() does.
    ~DrawingPool();
    DrawingPool(const DrawingPool&) = delete;
    DrawingPool& operator=(const DrawingPool&) = delete;

    // Queues the job, estimated at `work`; false, and the job is dropped, when
    // the work already waiting and this job's together pass the limit, or the
    // pool has stopped. A job is always taken while nothing waits, however large.
    bool TrySubmit(std::function<void()> job, double work = 1);

    // Lets the jobs under way finish, drops those still waiting and ends the
    // threads. Whatever the jobs answer to must outlive this call.
    void Stop();

    std::size_t Waiting() const;
    double WaitingWork() const;

private:
    struct Job {
        std::function<void()> run;
        double work = 0;
    };
    void Work();

    const double workLimit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Job> queue_;
    double queuedWork_ = 0;
    bool stopping_ = false;
    int running_ = 0;  // threads started and not yet ended
    std::vector<std::thread> threads_;
};
