/*
 * Runs jobs on worker threads but calls their finish functions one at a time, in the order of
 * submission, on the thread that calls submit or finish_all. The window holds the jobs not yet
 * finished; m_ guards it, and cv_ announces each change. With one thread, submit does both steps
 * at once. Callers end with finish_all, because the destructor runs no outstanding finish.
 * MemoryGate separately limits how much declared memory is in use at a time.
 */
#include "common/ordered_work.h"

#include <algorithm>
#include <utility>

namespace ee {

struct OrderedWork::Job {
  std::function<std::size_t()> work;
  std::function<void()> finish;
  double cost = 0.0;
  std::size_t held = 0;
  std::vector<std::string> keys;
  enum class State { queued, running, done } state = State::queued;

  // The key "*" conflicts with every job, even one that has no keys. The second loop is needed for
  // that case, when this job's own list is empty.
  bool shares_key_with(const Job& other) const {
    for (const std::string& k : keys) {
      if (k == "*") return true;
      for (const std::string& o : other.keys)
        if (o == "*" || o == k) return true;
    }
    for (const std::string& o : other.keys)
      if (o == "*") return true;
    return false;
  }
};

OrderedWork::OrderedWork(int threads, ThreadState thread_state, Window window)
    : threads_(std::max(threads, 1)),
      thread_state_(std::move(thread_state)),
      max_jobs_(static_cast<std::size_t>(window.jobs > 0 ? window.jobs : threads_)),
      max_held_(window.held_bytes) {
  if (threads_ == 1) {
    if (thread_state_) caller_state_ = thread_state_();
    return;
  }
  for (int t = 0; t < threads_; ++t) workers_.emplace_back([this] { worker_loop(); });
}

OrderedWork::~OrderedWork() {
  {
    std::lock_guard lock(m_);
    // Set under the lock so that a worker about to sleep cannot miss it. Running jobs complete,
    // while queued ones are dropped.
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// Needs m_ held. An earlier job blocks whatever its state, until it leaves the window: with keys
// a, b, a, the second may start at once but the third waits for the first one's finish.
bool OrderedWork::startable(std::size_t at) const {
  const Job& job = *window_[at];
  if (job.state != Job::State::queued) return false;
  for (std::size_t i = 0; i < at; ++i)
    if (job.shares_key_with(*window_[i])) return false;
  return true;
}

void OrderedWork::worker_loop() {
  const std::shared_ptr<void> state = thread_state_ ? thread_state_() : nullptr;
  std::unique_lock lock(m_);
  for (;;) {
    std::shared_ptr<Job> job;
    cv_.wait(lock, [&] {
      if (stop_) return true;
      // The costliest job that may start, the earliest of equal ones: long
      // jobs started first leave short ones to fill the end.
      for (std::size_t i = 0; i < window_.size(); ++i) {
        if (startable(i) && (!job || window_[i]->cost > job->cost)) job = window_[i];
      }
      return job != nullptr;
    });
    if (stop_) return;
    // Marked before unlocking, so that no other worker picks the same job.
    job->state = Job::State::running;
    lock.unlock();
    const std::size_t held = job->work();
    lock.lock();
    job->held = held;
    held_ += held;
    job->state = Job::State::done;
    cv_.notify_all();
  }
}

void OrderedWork::finish_front(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [&] { return window_.front()->state == Job::State::done; });
  const std::shared_ptr<Job> job = window_.front();
  // The job keeps its keys until its finish is through: a job after it that
  // shares one (or any job, after one that may stop everything) must not
  // start before it is known that the run goes on.
  lock.unlock();
  try {
    job->finish();
  } catch (...) {
    lock.lock();
    // The failed job stays at the front; failed_ makes later calls to submit and finish_all return
    // without touching the window.
    failed_ = true;
    stop_ = true;  // nothing more is started
    cv_.notify_all();
    throw;
  }
  lock.lock();
  held_ -= job->held;
  window_.pop_front();
  cv_.notify_all();
}

void OrderedWork::submit(std::function<std::size_t()> work, std::function<void()> finish,
                         std::vector<std::string> keys, double cost) {
  if (failed_) return;
  if (threads_ == 1) {
    work();
    try {
      finish();
    } catch (...) {
      failed_ = true;
      throw;
    }
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  job->finish = std::move(finish);
  job->keys = std::move(keys);
  job->cost = cost;
  std::unique_lock lock(m_);
  // Makes room by finishing the oldest jobs here, which holds back a fast submitter. A max_held_
  // of 0 means no byte limit; otherwise held_ counts the results of jobs done but not yet
  // finished.
  while (!window_.empty() && (window_.size() >= max_jobs_ || (max_held_ > 0 && held_ > max_held_)))
    finish_front(lock);
  window_.push_back(std::move(job));
  cv_.notify_all();
}

void OrderedWork::finish_all() {
  if (threads_ == 1) return;
  std::unique_lock lock(m_);
  while (!failed_ && !window_.empty()) finish_front(lock);
}

void MemoryGate::enter(double bytes) {
  std::unique_lock lock(m_);
  // A request above the whole budget still gets in once nothing else runs, so it cannot wait
  // forever. With a budget of 100 and 60 in use, 50 waits and 40 enters.
  cv_.wait(lock, [&] { return running_ == 0 || used_ + bytes <= budget_; });
  used_ += bytes;
  ++running_;
}

// Takes the same number as the matching enter. All waiters are woken because each may need a
// different amount.
void MemoryGate::leave(double bytes) {
  {
    std::lock_guard lock(m_);
    used_ -= bytes;
    --running_;
  }
  cv_.notify_all();
}

}  // namespace ee
