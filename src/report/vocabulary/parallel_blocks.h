// Passes over many points split into blocks that run side by side on the
// CPUs the process may use. The work on an index writes only what belongs to
// that index (and reads only what the pass does not change), so that a pass
// gives the same results, to the bit, whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace nf::report {

// The usual block: small enough that a pass of a few blocks is shared, large
// enough that starting a thread costs little beside it.
inline constexpr std::size_t kPointsPerBlock = 8192;
// The most threads a pass takes (the machine is shared).
inline constexpr int kMostWorkers = 8;

// The threads a pass may use: the CPUs this process may run on (its
// affinity), at most kMostWorkers, at least 1.
int available_workers();
// The CPUs this process may run on (its affinity), at least 1: the most
// threads for a caller whose work is all the process does (Python's batched
// fits).
int available_cpus();

// work(first, last) for the blocks of block indices of [0, count) (the last
// one shorter), on up to available_workers() threads, the calling one among
// them; returns when every block is done. A pass of one block runs on the
// calling thread alone. An exception of a block is held until every block is
// done; the one of the first block (in index order) that threw is thrown.
void for_each_block(std::size_t count, std::size_t block,
                    const std::function<void(std::size_t first, std::size_t last)>& work);

// The same on up to workers threads (at least 1; 0: available_workers()),
// for a caller that was told how many to use.
void for_each_block(std::size_t count, std::size_t block, int workers,
                    const std::function<void(std::size_t first, std::size_t last)>& work);

// Each task once, side by side on up to available_workers() threads (the
// calling one among them); exceptions as in for_each_block, the first task's
// first.
void run_side_by_side(std::span<const std::function<void()>> tasks);

}  // namespace nf::report
