#ifndef TARN_TESTS_SUPPORT_ALLOCATION_COUNTER_HPP
#define TARN_TESTS_SUPPORT_ALLOCATION_COUNTER_HPP

#include <cstddef>

// A test program that links allocation_counter.cpp routes every operator new
// through a counter, so a test can show that a stretch of code allocates
// nothing. Link it only into test programs that need it.

namespace tarn::test
{
    /// The number of allocations through operator new since the program began.
    std::size_t allocation_count();

    /// Lets a pointer escape to code the compiler cannot see into, so that a
    /// probe's allocation is made and counted: clang drops a new and delete
    /// pair whose storage it sees unused.
    void escape(const void* p);

    /// Counts the allocations made while it lives into the variable it was
    /// given, which stays readable afterwards.
    class allocation_scope
    {
    public:
        explicit allocation_scope(std::size_t& count) : _count(count), _start(allocation_count()) {}
        ~allocation_scope() { _count = allocation_count() - _start; }
        allocation_scope(const allocation_scope&) = delete;
        allocation_scope& operator=(const allocation_scope&) = delete;

    private:
        std::size_t& _count;
        std::size_t _start;
    };
}

#endif
