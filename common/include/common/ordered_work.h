#pragma once
// Jobs run on worker threads and finished on the calling thread in the order
// they were submitted, as one thread would have finished them: the work of a
// job (cutting an image, say) may run beside that of later jobs, while its
// finish (printing its lines, recording its result) comes strictly in turn.
// And a gate that bounds the memory such work takes at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ee {

// How far submission to an OrderedWork may run ahead of the finishes, so that
// what the jobs hold stays bounded however many are submitted: at most `jobs`
// submitted and not yet finished (0: as many as there are workers), and no
// new one while the jobs done and waiting for their finish hold more than
// `held_bytes` (0: no bound), as their work said when it returned. More jobs
// than workers keep the workers busy behind a slow job at the front.
struct OrderedWorkWindow {
  int jobs = 0;
  std::size_t held_bytes = 0;
};

class OrderedWork {
 public:
  // What each thread that runs jobs holds while it runs them (its open
  // files, say): made on that thread before its first job, dropped there
  // after its last.
  using ThreadState = std::function<std::shared_ptr<void>()>;

  using Window = OrderedWorkWindow;

  // With `threads` <= 1 every job is run and finished on the calling thread
  // as it is submitted. Otherwise `threads` workers run the jobs.
  explicit OrderedWork(int threads, ThreadState thread_state = {}, Window window = {});
  // Stops: jobs not started are dropped, running ones end, finishes not yet
  // run are not run.
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Queues a job. `work` runs on a worker and must not throw (a failure
  // belongs in what it leaves for `finish`); it returns the bytes what it
  // leaves for `finish` holds. `finish` runs on this thread
  // after the job's work and after every earlier job's finish. A job does not
  // start while an earlier job not yet finished names one of its `keys` (the
  // files it writes, say), so jobs that share a key run one after the other
  // in order; the key "*" is shared with every job. A finish is through only
  // when it returns: a job after one whose finish throws never starts if it
  // shares a key with it. Of the jobs that may start, a free worker takes
  // the one of the highest `cost` (its expected time, in any unit), the
  // earliest of equal ones. When the window is full, earlier jobs are
  // finished first. A finish that throws passes the exception to the caller;
  // no later finish then runs, and later submissions are dropped.
  void submit(std::function<std::size_t()> work, std::function<void()> finish, std::vector<std::string> keys = {},
              double cost = 0.0);
  // Finishes every job submitted, in order (nothing once a finish threw).
  void finish_all();

 private:
  struct Job;
  void worker_loop();
  bool startable(std::size_t at) const;
  void finish_front(std::unique_lock<std::mutex>& lock);

  int threads_;
  ThreadState thread_state_;
  std::size_t max_jobs_;
  std::size_t max_held_;
  std::size_t held_ = 0;  // what done jobs waiting for their finish hold
  std::shared_ptr<void> caller_state_;  // one thread: the caller's
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> window_;  // submitted and not finished, in order
  bool stop_ = false;
  bool failed_ = false;  // a finish threw
  std::vector<std::thread> workers_;
};

// Bounds the memory of work running at once on several threads (drawing
// pages, say): each piece of work names what it may take and waits until that
// fits beside what is running; one piece always runs, however large.
class MemoryGate {
 public:
  explicit MemoryGate(double budget_bytes) : budget_(budget_bytes) {}
  void enter(double bytes);
  void leave(double bytes);

  // Enters on construction, leaves on destruction.
  class Pass {
   public:
    Pass(MemoryGate& gate, double bytes) : gate_(gate), bytes_(bytes) { gate_.enter(bytes_); }
    ~Pass() { gate_.leave(bytes_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    MemoryGate& gate_;
    double bytes_;
  };

 private:
  std::mutex m_;
  std::condition_variable cv_;
  double budget_;
  double used_ = 0;
  int running_ = 0;
};

}  // namespace ee
