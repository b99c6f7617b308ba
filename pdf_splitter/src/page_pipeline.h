#pragma once
// Pages worked on by several threads and committed in page order, as one
// thread would have done them.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ee {

// Prepares items 0 .. count - 1 on `threads` worker threads and commits each
// on the calling thread in index order. At most `threads` items are being
// prepared or waiting to be committed at once, so memory stays bounded
// whatever the count.
//
// `make_preparer` runs once on each worker thread and returns what prepares
// an item there (so each worker can hold state of its own, such as an open
// document). Neither may throw: a failure belongs in its item, for the commit
// to raise where one thread would have met it. When a commit throws,
// the workers stop, are joined, and the exception goes on to the caller.
template <class Item>
void prepare_in_parallel_commit_in_order(int count, int threads,
                                         const std::function<std::function<Item(int)>()>& make_preparer,
                                         const std::function<void(Item&)>& commit) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::optional<Item>> ready(static_cast<std::size_t>(count));
  int next = 0, committed = 0;
  bool stop = false;

  auto worker = [&] {
    const std::function<Item(int)> prepare = make_preparer();
    while (true) {
      int i;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return stop || next >= count || next < committed + threads; });
        if (stop || next >= count) return;
        i = next++;
      }
      Item item = prepare(i);
      {
        std::lock_guard lock(m);
        ready[static_cast<std::size_t>(i)].emplace(std::move(item));
      }
      cv.notify_all();
    }
  };

  std::vector<std::thread> pool;
  auto finish = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    cv.notify_all();
    for (auto& t : pool) t.join();
  };
  try {
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (int i = 0; i < count; ++i) {
      Item item;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready[static_cast<std::size_t>(i)].has_value(); });
        item = std::move(*ready[static_cast<std::size_t>(i)]);
        ready[static_cast<std::size_t>(i)].reset();
      }
      commit(item);
      {
        std::lock_guard lock(m);
        committed = i + 1;
      }
      cv.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace ee
