#include "support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // Threaded code is counted too, so the counter is atomic.
    std::atomic<std::size_t> allocations{0};

    void* counted_allocation(std::size_t size)
    {
        allocations.fetch_add(1, std::memory_order_relaxed);
        if (void* p = std::malloc(size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

namespace tarn::test
{
    std::size_t allocation_count()
    {
        return allocations.load();
    }
}

// The replacements pair malloc with free throughout; GCC cannot see that once
// it inlines them and warns of a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
