// A race the detector must report: items of the thread team add to one
// counter without a lock. The race-detector build runs it and expects the
// report, so that a detector which sees nothing through the OpenMP runtime
// (a runtime it cannot follow, a flag lost from the build) fails the run
// instead of passing every threads test unseen.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include "tarn/thread_team.hpp"

int main()
{
    // Every item waits until two threads have started items, so that the
    // racing writes come from two threads however the items are handed out;
    // a runtime that gives the loop one thread ends the wait after a few
    // seconds, and the missing report then fails the test.
    const tarn::thread_team team(2);
    std::atomic<int> started{0};
    std::size_t counter = 0;
    team.for_each(2, [&](std::size_t, std::size_t) {
        started.fetch_add(1, std::memory_order_relaxed);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < give_up)
        {
        }
        counter = counter + 1;
    });
    std::printf("%zu\n", counter);
    return 0;
}
