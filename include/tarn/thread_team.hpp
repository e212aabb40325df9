#ifndef TARN_THREAD_TEAM_HPP
#define TARN_THREAD_TEAM_HPP

#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tarn
{
    /// The threads of a run. Work is handed out as items, each done wholly on
    /// one thread, so a sum that lives inside one item is taken in the same
    /// order whatever the number of threads; the callers keep every sum that
    /// spans items in a fixed order of their own. One thread runs the items in
    /// order on the calling thread, exactly as a plain loop would.
    class thread_team
    {
    public:
        /// More threads than this is a typing error, not a machine: refused
        /// rather than allowed to exhaust the process's threads and memory.
        static constexpr std::size_t max_threads = 1024;

        explicit thread_team(std::size_t threads = 1)
            : _threads(threads == 0 ? 1 : (threads > max_threads ? max_threads : threads))
        {
        }

        std::size_t size() const { return _threads; }

        /// Runs body(item, thread) for every item in [0, count), thread being
        /// the index (below size()) of the thread that runs it, for per-thread
        /// workspaces. When items throw, the exception of the lowest item is
        /// rethrown after all threads are done, so the error reported does
        /// not depend on the number of threads either.
        template <typename Body>
        void for_each(std::size_t count, Body&& body) const
        {
            if (_threads == 1 || count < 2)
            {
                for (std::size_t item = 0; item < count; ++item)
                    body(item, std::size_t(0));
                return;
            }
#ifdef _OPENMP
            std::mutex failure_lock;
            std::exception_ptr failure;
            std::size_t failed_item = std::numeric_limits<std::size_t>::max();
            const int threads = static_cast<int>(_threads < count ? _threads : count);
            const long long items = static_cast<long long>(count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
            for (long long item = 0; item < items; ++item)
            {
                const std::size_t index = static_cast<std::size_t>(item);
                try
                {
                    body(index, static_cast<std::size_t>(omp_get_thread_num()));
                }
                catch (...)
                {
                    const std::lock_guard<std::mutex> hold(failure_lock);
                    if (index < failed_item)
                    {
                        failed_item = index;
                        failure = std::current_exception();
                    }
                }
            }
            if (failure)
                std::rethrow_exception(failure);
#else
            for (std::size_t item = 0; item < count; ++item)
                body(item, std::size_t(0));
#endif
        }

        /// Splits [0, length) into items of size grain (the last one shorter)
        /// and runs body(begin, end, thread) on each.
        template <typename Body>
        void for_ranges(std::size_t length, std::size_t grain, Body&& body) const
        {
            const std::size_t count = (length + grain - 1) / grain;
            for_each(count, [&](std::size_t item, std::size_t thread) {
                const std::size_t begin = item * grain;
                const std::size_t end = length - begin < grain ? length : begin + grain;
                body(begin, end, thread);
            });
        }

    private:
        std::size_t _threads;
    };
}

#endif
