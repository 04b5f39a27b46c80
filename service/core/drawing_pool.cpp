#include "service/core/drawing_pool.h"

#include <algorithm>

DrawingPool::DrawingPool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit)
{
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
}

DrawingPool::~DrawingPool()
{
    Stop();
}

bool DrawingPool::TrySubmit(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queueLimit_) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void DrawingPool::Stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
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

void DrawingPool::Work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job answers its own failures; one that throws anyway must not end the pool.
        }
    }
}
