#ifndef QF_ITERATION_LOOP_HPP
#define QF_ITERATION_LOOP_HPP

#include <chrono>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>

#include "qf/options.hpp"

namespace tarn
{
    /// The table and the stopping rules of a Q/F run, apart from what an
    /// iteration does, so that every driver prints the same lines and stops
    /// at the same line.
    template <typename T>
    class basic_iteration_loop
    {
    public:
        // Durations are wall-clock time; a monotonic clock keeps them from going
        // negative when the system time is set during a run.
        typedef std::chrono::steady_clock clock_type;

        /// Prints the head and line 0 for the log-likelihood lle of the start
        /// (formed since start), then runs iterate() (returning the new
        /// log-likelihood) until a limit of the options stops it. check(lle,
        /// iteration) follows every printed line. out_of_time(bool) is given
        /// whether this process found --max-time passed and returns the
        /// decision, which must be the same wherever the loop runs. print
        /// is false for a quiet run or a process that prints nothing.
        template <typename TIterate, typename TCheck, typename TOutOfTime>
        static void run(const basic_options<T>& options, bool print, clock_type::time_point start, T lle,
                        TIterate&& iterate, TCheck&& check, TOutOfTime&& out_of_time)
        {
            if (print)
            {
                std::cout << "seed: " << options.seed << '\n' << std::flush;
                std::cout << '\n' << std::flush;
                std::cout << "iter\tduration\tlog_likelihood\tdelta-lle\n" << std::flush;
                std::ostringstream line;
                line << 0 << '\t' << _format_seconds(seconds_since(start)) << '\t' << _format_lle(lle) << '\n';
                std::cout << line.str() << std::flush;
            }
            check(lle, std::size_t(0));
            if (options.max_iterations == 0)
                return;
            std::size_t iteration = 1;
            for (;;)
            {
                // A NaN limit (not given) never compares greater.
                if (options.has_max_time() && out_of_time(seconds_since(start) > options.max_time))
                    break;
                const clock_type::time_point t0 = clock_type::now();
                const T lle_next = iterate();
                const T delta = lle_next - lle;
                if (print)
                {
                    std::ostringstream line;
                    line << iteration << '\t' << _format_seconds(seconds_since(t0)) << '\t' << _format_lle(lle_next)
                         << '\t' << _format_lle(delta) << '\n';
                    std::cout << line.str() << std::flush;
                }
                check(lle_next, iteration);
                // A negative delta never stops the loop.
                if (options.has_epsilon() && delta >= 0 && delta <= options.epsilon)
                    break;
                ++iteration;
                if (options.has_max_iterations() && iteration > options.max_iterations)
                    break;
                lle = lle_next;
            }
        }

        static T seconds_since(clock_type::time_point from)
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - from);
            return static_cast<T>(elapsed.count()) / T(1.0e9);
        }

    private:
        static std::string _format_seconds(T seconds)
        {
            std::ostringstream out;
            out << std::fixed << std::setprecision(6) << seconds;
            return out.str();
        }

        static std::string _format_lle(T value)
        {
            std::ostringstream out;
            out << std::scientific << std::setprecision(16) << value;
            return out.str();
        }
    };
}

#endif
