// Splitting a whole-picture pass into stripes run on several threads.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace helper::recognition {

// Runs work(begin, end) over [0, count) cut into `workers` consecutive
// ranges, one per thread (the calling thread takes the first). Every pass
// split this way computes each index from inputs no other range writes, so
// the result is the same as one thread's.
template <typename Work>
void inStripes(int count, int workers, const Work& work) {
    workers = std::clamp(workers, 1, std::max(1, count));
    if (workers == 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> extra;
    for (int k = 1; k < workers; ++k)
        extra.emplace_back([&work, count, workers, k] {
            work(int(long(count) * k / workers), int(long(count) * (k + 1) / workers));
        });
    work(0, int(long(count) / workers));
    for (std::thread& t : extra) t.join();
}

}  // namespace helper::recognition
