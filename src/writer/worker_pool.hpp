// A fixed set of threads that run tasks in the order they were submitted.
// The archive writer compresses on them while its own thread reads the
// members and writes the archive.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vsk {

class WorkerPool {
 public:
  // Starts `threads` threads (at least one).
  explicit WorkerPool(unsigned threads);
  // Lets running tasks end, drops those not started and joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; a task must catch its own exceptions. Tasks start in
  // submission order, so a task never waits behind one submitted later.
  void Submit(std::function<void()> task);

 private:
  void Work();
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vsk
