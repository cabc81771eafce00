#pragma once
// A fixed pool of worker threads for the asynchronous commands. One server query can hold a
// worker for ~40 s, so the pool is never smaller than eight. `single()` is one thread that runs
// its tasks one at a time, in the order they were submitted.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orven {

class ThreadPool {
  public:
    explicit ThreadPool(std::size_t threads);
    static std::unique_ptr<ThreadPool> single();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> task);

  private:
    struct Exactly {};
    ThreadPool(std::size_t threads, Exactly);
    void work();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace orven
