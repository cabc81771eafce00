/*
 * Workers share one locked deque of tasks. submit appends a task and wakes one worker, each worker
 * takes tasks from the front, and the destructor sets stopping_ and joins every thread.
 */
#include "util/thread_pool.hpp"

#include <algorithm>

namespace orven {

ThreadPool::ThreadPool(std::size_t threads)
    : ThreadPool(std::max<std::size_t>(threads, 8), Exactly{}) {}

ThreadPool::ThreadPool(std::size_t threads, Exactly) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

std::unique_ptr<ThreadPool> ThreadPool::single() {
    return std::unique_ptr<ThreadPool>(new ThreadPool(1, Exactly{}));
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // A worker returns only once stopping is set and the queue is empty, so tasks
            // submitted before destruction still run before the join ends.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace orven
