// Jobs on worker threads, finished in submission order.
#include "common/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ee {
namespace {

using namespace std::chrono_literals;

// Job i's work sleeps a little (later jobs often less, so they end first) and
// notes what ran beside it; its finish appends i.
struct Probe {
  std::mutex m;
  std::vector<int> finished;
  std::atomic<int> running{0}, most_running{0};
  std::atomic<int> in_window{0}, most_in_window{0};
  std::map<std::string, int> holders;  // key -> jobs holding it right now
  bool overlap = false;                // two jobs with one key ran at once

  void work(int i, const std::vector<std::string>& keys) {
    {
      std::lock_guard lock(m);
      for (const auto& k : keys)
        if (holders[k]++ > 0) overlap = true;
    }
    const int now = ++running;
    for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + (7919 * i) % 900));
    --running;
    std::lock_guard lock(m);
    for (const auto& k : keys) --holders[k];
  }
};

TEST(OrderedWork, FinishesInSubmissionOrderWithBoundedJobsInFlight) {
  for (int threads : {1, 2, 8}) {
    Probe p;
    {
      OrderedWork work(threads);
      for (int i = 0; i < 60; ++i) {
        const int in = ++p.in_window;
        for (int seen = p.most_in_window; in > seen && !p.most_in_window.compare_exchange_weak(seen, in);) {
        }
        work.submit([&p, i] { p.work(i, {}); return std::size_t{0}; },
                    [&p, i] {
                      --p.in_window;
                      std::lock_guard lock(p.m);
                      p.finished.push_back(i);
                    });
      }
      work.finish_all();
    }
    std::vector<int> expected(60);
    for (int i = 0; i < 60; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(p.finished, expected) << threads;
    // Submitted-but-unfinished jobs never exceed the workers (plus the one
    // being submitted), so memory stays bounded.
    EXPECT_LE(p.most_in_window.load(), threads + 1) << threads;
    EXPECT_LE(p.most_running.load(), threads) << threads;
    if (threads == 8) {
      EXPECT_GT(p.most_running.load(), 1);
    }
  }
}

TEST(OrderedWork, JobsSharingAKeyRunOneAfterTheOther) {
  Probe p;
  std::vector<int> order;
  std::mutex order_m;
  {
    OrderedWork work(8);
    for (int i = 0; i < 40; ++i) {
      // Every third job writes "a"; job 20 is a barrier ("*").
      std::vector<std::string> keys;
      if (i % 3 == 0) keys = {"a"};
      if (i == 20) keys = {"*"};
      work.submit([&p, &order, &order_m, i, keys] {
                    p.work(i, keys.empty() ? std::vector<std::string>{} : std::vector<std::string>{"held"});
                    std::lock_guard lock(order_m);
                    order.push_back(i);
                    return std::size_t{0};
                  },
                  [] {}, keys);
    }
    work.finish_all();
  }
  // The "a" jobs started in order, each after the one before it ended; the
  // barrier started after every earlier job and before every later one.
  std::vector<int> a_jobs;
  std::size_t barrier_at = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] % 3 == 0 && order[k] != 20) a_jobs.push_back(order[k]);
    if (order[k] == 20) barrier_at = k;
  }
  EXPECT_TRUE(std::is_sorted(a_jobs.begin(), a_jobs.end()));
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] < 20) {
      EXPECT_LT(k, barrier_at) << order[k];
    } else if (order[k] > 20) {
      EXPECT_GT(k, barrier_at) << order[k];
    }
  }
  EXPECT_FALSE(p.overlap);
}

TEST(OrderedWork, AFinishThatThrowsStopsTheLaterFinishes) {
  for (int threads : {1, 4}) {
    std::vector<int> finished;
    OrderedWork work(threads);
    try {
      for (int i = 0; i < 20; ++i) {
        work.submit([] { std::this_thread::sleep_for(100us); return std::size_t{0}; },
                    [&finished, i] {
                      if (i == 7) throw std::runtime_error("job 7");
                      finished.push_back(i);
                    });
      }
      work.finish_all();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 7");
    }
    // As a caller that goes on to finish what it submitted would: nothing
    // after the failure is finished.
    work.finish_all();
    work.submit([] { return std::size_t{0}; }, [&finished] { finished.push_back(99); });
    work.finish_all();
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << threads;
  }
}

TEST(OrderedWork, AJobSharingAKeyWithAFailedFinishNeverStarts) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> second_ran{false};
    OrderedWork work(4);
    try {
      work.submit([] { return std::size_t{0}; }, [] { throw std::runtime_error("first"); }, {"*"});
      work.submit([&] { second_ran = true; return std::size_t{0}; }, [] {}, {"out.png"});
      work.submit([&] { second_ran = true; return std::size_t{0}; }, [] {}, {"*"});
      work.finish_all();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(second_ran.load()) << round;
  }
}

TEST(OrderedWork, AWiderWindowKeepsWorkersBusyBehindASlowJobWithinItsBytes) {
  // Job 0 is slow; the others are quick and each leaves 100 bytes held until
  // its finish. How many jobs were submitted when job 0 was finished? (The
  // slow job is 50 times as long as the whole submission takes.)
  struct Case {
    OrderedWork::Window window;
    int least, most;
  } cases[] = {
      {{}, 4, 4},                  // as many as the workers
      {{.jobs = 16}, 16, 16},      // wider: the quick ones run meanwhile
      {{.jobs = 16, .held_bytes = 250}, 4, 7},  // until three quick ones hold more than 250
  };
  for (const Case& c : cases) {
    std::atomic<int> submitted{0};
    int at_first_finish = -1;
    OrderedWork work(4, {}, c.window);
    for (int i = 0; i < 24; ++i) {
      work.submit(
          [i] {
            std::this_thread::sleep_for(i == 0 ? 100ms : 200us);
            return std::size_t{i == 0 ? 0u : 100u};
          },
          [&, i] {
            if (i == 0) at_first_finish = submitted.load();
          });
      ++submitted;
      std::this_thread::sleep_for(1ms);  // the quick jobs are done by the next submission
    }
    work.finish_all();
    EXPECT_GE(at_first_finish, c.least) << c.window.jobs << " " << c.window.held_bytes;
    EXPECT_LE(at_first_finish, c.most) << c.window.jobs << " " << c.window.held_bytes;
  }
}

TEST(OrderedWork, TheCostliestJobThatMayStartStartsFirst) {
  // Two workers, each held by a job of its own while the rest are queued;
  // then one is let go and takes the queued jobs alone, one at a time.
  std::promise<void> release_one, release_other;
  std::shared_future<void> one = release_one.get_future().share(), other = release_other.get_future().share();
  std::mutex m;
  std::vector<int> started;
  {
    OrderedWork work(2, {}, {.jobs = 8});
    std::atomic<int> waiting{0};
    for (const std::shared_future<void>& latch : {one, other}) {
      work.submit(
          [latch, &waiting] {
            ++waiting;
            latch.wait();
            return std::size_t{0};
          },
          [] {});
    }
    while (waiting.load() < 2) std::this_thread::sleep_for(1ms);
    const double costs[] = {1.0, 5.0, 3.0, 5.0, 0.0};
    for (int i = 0; i < 5; ++i) {
      work.submit(
          [&, i] {
            std::lock_guard lock(m);
            started.push_back(i);
            return std::size_t{0};
          },
          [] {}, {}, costs[i]);
    }
    release_one.set_value();
    for (;;) {
      {
        std::lock_guard lock(m);
        if (started.size() == 5) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    release_other.set_value();
    work.finish_all();
  }
  // Costliest first, the earlier of equal costs first.
  EXPECT_EQ(started, (std::vector<int>{1, 3, 2, 0, 4}));
}

TEST(OrderedWork, EachThreadThatRunsJobsHasItsOwnState) {
  for (int threads : {1, 3}) {
    std::mutex m;
    std::set<std::thread::id> made, dropped;
    std::set<std::thread::id> ran_on;
    thread_local int* mine = nullptr;
    bool state_missing = false;
    {
      OrderedWork work(threads, [&]() -> std::shared_ptr<void> {
        std::lock_guard lock(m);
        made.insert(std::this_thread::get_id());
        auto state = std::shared_ptr<int>(new int(0), [&](int* s) {
          std::lock_guard l(m);
          dropped.insert(std::this_thread::get_id());
          mine = nullptr;
          delete s;
        });
        mine = state.get();
        return state;
      });
      for (int i = 0; i < 30; ++i) {
        work.submit(
            [&] {
              std::lock_guard lock(m);
              if (!mine) state_missing = true;
              ran_on.insert(std::this_thread::get_id());
              return std::size_t{0};
            },
            [] {});
      }
      work.finish_all();
    }
    EXPECT_FALSE(state_missing) << threads;
    EXPECT_EQ(made.size(), static_cast<std::size_t>(threads)) << threads;
    EXPECT_EQ(dropped, made) << threads;
    for (const auto& id : ran_on) EXPECT_TRUE(made.count(id)) << threads;
    if (threads == 1) {
      EXPECT_EQ(*ran_on.begin(), std::this_thread::get_id());
    }
  }
}

}  // namespace
}  // namespace ee
