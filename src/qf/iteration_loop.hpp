#ifndef QF_ITERATION_LOOP_HPP
#define QF_ITERATION_LOOP_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>

#include "qf/stopping_rule.hpp"

namespace tarn
{
    /// What a program that drives a run from outside (the front command)
    /// watches it with: a cancellation check, asked before every iteration
    /// and, through the workspace, between the items of a sweep; and a note
    /// of every iteration. Either may be empty.
    template <typename T>
    struct basic_run_watch
    {
        std::function<bool()> cancelled;
        std::function<void(std::size_t, T, T)> progress;

        bool is_cancelled() const { return cancelled && cancelled(); }

        void iterated(std::size_t iteration, T lle, T delta) const
        {
            if (progress)
                progress(iteration, lle, delta);
        }
    };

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
        /// log-likelihood) until the rule stops it. check(lle, iteration)
        /// follows every printed line. out_of_time(bool) is given whether
        /// this process found the time limit passed and returns the
        /// decision, which must be the same wherever the loop runs. print is
        /// false for a quiet run or a process that prints nothing.
        ///
        /// watch, when given, is asked before every iteration whether to
        /// stop (an iterate() that stops within throws run_cancelled, having
        /// gone back to its last completed iterate) and told of every
        /// iteration; the designed programs give none.
        template <typename TIterate, typename TCheck, typename TOutOfTime>
        static basic_fit_outcome<T> run(const basic_stopping_rule<T>& rule, std::uint32_t seed, bool print,
                                        clock_type::time_point start, T lle, TIterate&& iterate, TCheck&& check,
                                        TOutOfTime&& out_of_time, const basic_run_watch<T>* watch = nullptr)
        {
            basic_fit_outcome<T> outcome;
            outcome.lle = lle;
            if (print)
            {
                std::cout << "seed: " << seed << '\n' << std::flush;
                std::cout << '\n' << std::flush;
                std::cout << "iter\tduration\tlog_likelihood\tdelta-lle\n" << std::flush;
                std::ostringstream line;
                line << 0 << '\t' << _format_seconds(seconds_since(start)) << '\t' << _format_lle(lle) << '\n';
                std::cout << line.str() << std::flush;
            }
            check(lle, std::size_t(0));
            if (rule.max_iterations != 0)
                _iterate(rule, print, start, lle, iterate, check, out_of_time, watch, outcome);
            // An interrupt during the last iteration still marks the result.
            if (outcome.end != fit_end::converged && watch != nullptr && watch->is_cancelled())
                outcome.end = fit_end::interrupted;
            outcome.seconds = seconds_since(start);
            return outcome;
        }

        static T seconds_since(clock_type::time_point from)
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - from);
            return static_cast<T>(elapsed.count()) / T(1.0e9);
        }

    private:
        template <typename TIterate, typename TCheck, typename TOutOfTime>
        static void _iterate(const basic_stopping_rule<T>& rule, bool print, clock_type::time_point start, T lle,
                             TIterate& iterate, TCheck& check, TOutOfTime& out_of_time,
                             const basic_run_watch<T>* watch, basic_fit_outcome<T>& outcome)
        {
            std::size_t iteration = 1;
            for (;;)
            {
                if (watch != nullptr && watch->is_cancelled())
                {
                    outcome.end = fit_end::interrupted;
                    return;
                }
                if (rule.has_max_time() && out_of_time(rule.is_out_of_time(seconds_since(start))))
                {
                    outcome.end = fit_end::time_limit;
                    return;
                }
                const clock_type::time_point t0 = clock_type::now();
                T lle_next;
                try
                {
                    lle_next = iterate();
                }
                catch (const run_cancelled&)
                {
                    outcome.end = fit_end::interrupted;
                    return;
                }
                const T delta = lle_next - lle;
                if (print)
                {
                    std::ostringstream line;
                    line << iteration << '\t' << _format_seconds(seconds_since(t0)) << '\t' << _format_lle(lle_next)
                         << '\t' << _format_lle(delta) << '\n';
                    std::cout << line.str() << std::flush;
                }
                check(lle_next, iteration);
                outcome.iterations = iteration;
                outcome.lle = lle_next;
                if (watch != nullptr)
                    watch->iterated(iteration, lle_next, delta);
                if (rule.is_converged(delta, lle_next))
                {
                    outcome.end = fit_end::converged;
                    return;
                }
                ++iteration;
                if (rule.has_max_iterations() && iteration > rule.max_iterations)
                {
                    outcome.end = fit_end::iteration_cap;
                    return;
                }
                lle = lle_next;
            }
        }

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
