#include "service/core/drawing_pool.h"

#include <algorithm>

DrawingPool::DrawingPool(int threads, double workLimit, ThreadStarter start) : workLimit_(workLimit)
{
    const int count = std::max(1, threads);
    running_ = count;
    for (int i = 0; i < count; ++i) {
        if (start) {
            start([this] { Work(); });
        } else {
            threads_.emplace_back([this] { Work(); });
        }
    }
}

DrawingPool::~DrawingPool()
{
    Stop();
}

bool DrawingPool::TrySubmit(std::function<void()> job, double work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (!queue_.empty() && queuedWork_ + work > workLimit_) return false;
        queue_.push_back(Job{std::move(job), work});
        queuedWork_ += work;
    }
    wake_.notify_one();
    return true;
}

void DrawingPool::Stop()
{
    std::deque<Job> dropped;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        queuedWork_ = 0;
        wake_.notify_all();
        ended_.wait(lock, [this] { return running_ == 0; });
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    // Dropped jobs are destroyed here, outside the lock: what they hold may do
    // work of its own as it goes.
}

std::size_t DrawingPool::Waiting() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

double DrawingPool::WaitingWork() const
{
    std::lock_guard lock(mutex_);
    return queuedWork_;
}

void DrawingPool::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                // The last touch of the pool: Stop() may return, and the pool
                // go, as soon as the lock is let go.
                if (--running_ == 0) ended_.notify_all();
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            queuedWork_ = queue_.empty() ? 0 : queuedWork_ - job.work;
        }
        try {
            job.run();
        } catch (...) {
            // A job answers its own failures; one that throws anyway must not end the pool.
        }
    }
}
