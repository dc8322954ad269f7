#pragma once
// Threads that run the tasks given to them beside the thread that gives them: started as
// the work needs them, up to a number, and kept to the end. Where no thread can be started,
// a task runs at once on the thread that gives it. A task must not throw. Destroying the
// workers finishes every task given first.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vk::base {

class Workers {
 public:
  explicit Workers(unsigned most) : most_(std::max(1u, most)) {}
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Gives copies of the task, to run at once where there are threads enough.
  void Post(std::function<void()> task, std::size_t copies = 1) {
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      const std::size_t wanted = std::min<std::size_t>(most_, busy_ + tasks_.size() + copies);
      try {
        while (threads_.size() < wanted) threads_.emplace_back([this] { Loop(); });
      } catch (const std::system_error&) {
        // As many as the system gives.
      }
      queued = !threads_.empty();
      if (queued) {
        for (std::size_t n = 1; n < copies; ++n) tasks_.push_back(task);
        tasks_.push_back(std::move(task));
      }
    }
    if (queued) {
      work_.notify_one();
      return;
    }
    for (std::size_t n = 0; n < copies; ++n) task();
  }

  // Waits until every task given has run.
  void WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return tasks_.empty() && busy_ == 0; });
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
      // The next idle worker is woken by this one, not by the thread that gave the work.
      if (!tasks_.empty()) work_.notify_one();
      lock.unlock();
      task();
      lock.lock();
      --busy_;
      if (busy_ == 0 && tasks_.empty()) idle_.notify_all();
    }
  }

  const unsigned most_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace vk::base
