// Passes in blocks side by side (parallel_blocks.h).
#include "report/vocabulary/parallel_blocks.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace nf::report {
namespace {

// A helper thread's stack. The default (8 MiB, the stack limit) is more than
// the passes need, and the C library keeps the stacks of ended threads for
// the next ones only up to 40 MiB in all: with seven helpers of 8 MiB a pass
// mapped and unmapped its stacks afresh every time.
constexpr std::size_t kHelperStack = std::size_t{2} << 20;

extern "C" void* run_helper(void* take_jobs) {
  (*static_cast<const std::function<void()>*>(take_jobs))();
  return nullptr;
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
  std::atomic<std::size_t> next{0};
  std::function<void()> take_jobs = [&] {
    for (std::size_t k = next.fetch_add(1); k < jobs; k = next.fetch_add(1)) {
      try {
        job(k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  // A thread that cannot be started (no memory for its stack, a limit of
  // threads) leaves its jobs to the others: the calling thread at least.
  std::vector<pthread_t> helpers;
  helpers.reserve(threads - 1);
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, kHelperStack);
  for (std::size_t t = 1; t < threads; ++t) {
    pthread_t helper;
    if (pthread_create(&helper, sized ? &attributes : nullptr, run_helper, &take_jobs) != 0) {
      break;
    }
    helpers.push_back(helper);
  }
  if (sized) pthread_attr_destroy(&attributes);
  take_jobs();
  for (pthread_t helper : helpers) pthread_join(helper, nullptr);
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
