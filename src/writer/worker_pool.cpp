#include "worker_pool.hpp"

#include <algorithm>
#include <utility>

namespace vsk {

WorkerPool::WorkerPool(unsigned threads) {
  try {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
      threads_.emplace_back([this] { Work(); });
  } catch (...) {
    // A thread that could not start: the ones that did are joined.
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void WorkerPool::Submit(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    // The task, and whatever data it holds, goes before the next one starts.
  }
}

}  // namespace vsk
