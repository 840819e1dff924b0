// Passes in blocks side by side (parallel_blocks.h).
//
// The helper threads are started by the first pass that shares its work and
// kept for the passes after it, parked while there is none: a sweep or a large
// set runs tens of passes, and starting a thread (its stack, its arena of the
// C library's allocator, its end) costs as much as a pass of a sweep.
#include "report/vocabulary/parallel_blocks.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace nf::report {
namespace {

// A helper thread's stack. The default (8 MiB, the stack limit) is more than
// the passes need.
constexpr std::size_t kHelperStack = std::size_t{2} << 20;

// One pass: its jobs, taken in turn by the calling thread and by the helpers
// that join it; the fields below `next` are the helpers' lock's.
struct Pass {
  std::size_t jobs = 0;
  const std::function<void(std::size_t)>* job = nullptr;
  std::vector<std::exception_ptr>* failures = nullptr;
  std::atomic<std::size_t> next{0};
  std::size_t seats = 0;    // helpers that may still join
  std::size_t working = 0;  // helpers in it now

  void take_jobs() {
    for (std::size_t k = next.fetch_add(1); k < jobs; k = next.fetch_add(1)) {
      try {
        (*job)(k);
      } catch (...) {
        (*failures)[k] = std::current_exception();
      }
    }
  }
};

class Helpers {
 public:
  // The pass's jobs on the calling thread and up to wanted helpers; returns
  // when every job is done and no helper is in the pass.
  void run(Pass& pass, std::size_t wanted);

 private:
  static void* begin(void* helpers);
  // Starts count helpers, each going to the open passes as it starts (one
  // started by another would leave the first passes to fewer threads: a
  // start takes as long as a pass of a sweep).
  void start(std::size_t count);
  void serve();

  std::mutex lock_;
  std::condition_variable posted_;  // a pass was posted
  std::condition_variable left_;    // a helper left a pass
  std::vector<Pass*> open_;
  std::size_t started_ = 0;  // helpers started or being started
};

void Helpers::run(Pass& pass, std::size_t wanted) {
  std::size_t to_start = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    pass.seats = wanted;
    open_.push_back(&pass);
    if (started_ < wanted) {
      to_start = wanted - started_;
      started_ = wanted;
    }
  }
  posted_.notify_all();
  if (to_start > 0) start(to_start);
  pass.take_jobs();
  std::unique_lock<std::mutex> hold(lock_);
  open_.erase(std::find(open_.begin(), open_.end(), &pass));
  left_.wait(hold, [&] { return pass.working == 0; });
}

void Helpers::start(std::size_t count) {
  // A helper takes no signal: they go to the thread that runs the program.
  sigset_t every, before;
  sigfillset(&every);
  pthread_sigmask(SIG_SETMASK, &every, &before);
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, kHelperStack);
  // A thread that cannot be started (no memory for its stack, a limit of
  // threads) leaves the jobs to the others: the calling thread at least.
  std::size_t unstarted = count;
  for (; unstarted > 0; --unstarted) {
    pthread_t thread;
    if (pthread_create(&thread, sized ? &attributes : nullptr, begin, this) != 0) break;
    pthread_detach(thread);
  }
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (unstarted > 0) {
    const std::lock_guard<std::mutex> hold(lock_);
    started_ -= unstarted;
  }
}

void* Helpers::begin(void* helpers) {
  static_cast<Helpers*>(helpers)->serve();
  return nullptr;
}

void Helpers::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    const auto open = std::find_if(open_.begin(), open_.end(), [](const Pass* pass) {
      return pass->seats > 0 && pass->next.load(std::memory_order_relaxed) < pass->jobs;
    });
    if (open == open_.end()) {
      posted_.wait(hold);
      continue;
    }
    Pass& pass = **open;
    --pass.seats;
    ++pass.working;
    hold.unlock();
    pass.take_jobs();
    hold.lock();
    if (--pass.working == 0) left_.notify_all();
  }
}

// The process's helpers, made by the first pass that shares its work. A
// child made by fork has none of its parent's threads: it makes its own,
// keeping the parent's (which it never uses) where they were.
std::atomic<Helpers*> the_helpers{nullptr};
Helpers* forsaken_helpers = nullptr;

void forget_helpers_in_child() {
  forsaken_helpers = the_helpers.exchange(nullptr);
}

Helpers& helpers() {
  Helpers* made = the_helpers.load(std::memory_order_acquire);
  if (made != nullptr) return *made;
  static std::atomic<bool> watching_forks{false};
  if (!watching_forks.exchange(true)) pthread_atfork(nullptr, nullptr, forget_helpers_in_child);
  auto* mine = new Helpers;
  if (the_helpers.compare_exchange_strong(made, mine, std::memory_order_acq_rel)) return *mine;
  delete mine;
  return *made;
}

// job(k) for k in [0, jobs), taken in turn by up to workers threads (0:
// available_workers(), asked only when there are jobs to share); the
// exception of the first job (in k) that threw is thrown after all are done.
void run_jobs(std::size_t jobs, int workers, const std::function<void(std::size_t)>& job) {
  if (jobs > 1 && workers == 0) workers = available_workers();
  const std::size_t threads = std::min(jobs, static_cast<std::size_t>(std::max(workers, 1)));
  if (threads <= 1) {
    for (std::size_t k = 0; k < jobs; ++k) job(k);
    return;
  }
  std::vector<std::exception_ptr> failures(jobs);
  Pass pass;
  pass.jobs = jobs;
  pass.job = &job;
  pass.failures = &failures;
  helpers().run(pass, threads - 1);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

int available_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(CPU_COUNT(&cpus), 1);
}

int available_workers() {
  return std::min(available_cpus(), kMostWorkers);
}

void for_each_block(std::size_t count, std::size_t block,
                    const std::function<void(std::size_t first, std::size_t last)>& work) {
  for_each_block(count, block, 0, work);
}

void for_each_block(std::size_t count, std::size_t block, int workers,
                    const std::function<void(std::size_t first, std::size_t last)>& work) {
  if (count == 0) return;
  block = std::max<std::size_t>(block, 1);
  const std::size_t blocks = (count + block - 1) / block;
  run_jobs(blocks, workers, [&](std::size_t k) {
    const std::size_t first = k * block;
    work(first, std::min(count, first + block));
  });
}

void run_side_by_side(std::span<const std::function<void()>> tasks) {
  run_jobs(tasks.size(), 0, [&](std::size_t k) { tasks[k](); });
}

}  // namespace nf::report
