#ifndef TARN_FRONT_FIT_LOOP_HPP
#define TARN_FRONT_FIT_LOOP_HPP

#include <chrono>
#include <cmath>
#include <cstddef>

#include "tarn/error.hpp"

namespace tarn
{
    /// Why a fit stopped.
    enum class fit_end
    {
        converged,
        iteration_cap,
        time_limit,
        interrupted
    };

    /// When a fit stops.
    template <typename T>
    struct basic_fit_limits
    {
        /// Converged when an iteration gains at most this share of the
        /// log-likelihood's size.
        T tolerance = T(1.0e-10);
        /// Iterations at most (0: the start is the result).
        std::size_t max_iterations = 1000;
        /// Seconds at most, 0 for no limit.
        double max_seconds = 0;
    };

    template <typename T>
    struct basic_fit_outcome
    {
        fit_end end = fit_end::converged;
        std::size_t iterations = 0;
        T lle = T();
        double seconds = 0;
    };

    /// The stopping rule of the front command, apart from what an iteration
    /// does: iterate() returns the new log-likelihood, interrupted() says
    /// whether the user asked to stop, progress(iteration, lle, delta)
    /// follows every iteration. The rule is relative, so that one default
    /// serves a hundred markers and a million: a gain of at most
    /// tolerance |lle| ends the fit. A loss never ends it (the plain steps
    /// may lose a little on the way).
    template <typename T>
    class basic_fit_loop
    {
    public:
        typedef std::chrono::steady_clock clock_type;

        template <typename TIterate, typename TInterrupted, typename TProgress>
        static basic_fit_outcome<T> run(const basic_fit_limits<T>& limits, T lle, TIterate&& iterate,
                                        TInterrupted&& interrupted, TProgress&& progress)
        {
            const clock_type::time_point start = clock_type::now();
            basic_fit_outcome<T> outcome;
            outcome.lle = lle;
            outcome.end = fit_end::iteration_cap;
            while (outcome.iterations < limits.max_iterations)
            {
                if (interrupted())
                {
                    outcome.end = fit_end::interrupted;
                    break;
                }
                if (limits.max_seconds > 0 && _seconds_since(start) > limits.max_seconds)
                {
                    outcome.end = fit_end::time_limit;
                    break;
                }
                const T next = iterate();
                if (!std::isfinite(next))
                    throw basic_error<char>() << "invalid log-likelihood (" << next << ") at iteration "
                                              << outcome.iterations + 1
                                              << ": the genotypes of an individual at a marker have no positive "
                                                 "probability";
                const T delta = next - outcome.lle;
                ++outcome.iterations;
                outcome.lle = next;
                progress(outcome.iterations, next, delta);
                if (is_converged(delta, next, limits.tolerance))
                {
                    outcome.end = fit_end::converged;
                    break;
                }
            }
            // An interrupt during the last iteration still marks the result.
            if (outcome.end != fit_end::converged && interrupted())
                outcome.end = fit_end::interrupted;
            outcome.seconds = _seconds_since(start);
            return outcome;
        }

        static bool is_converged(T delta, T lle, T tolerance)
        {
            return delta >= T(0) && delta <= tolerance * std::fabs(lle);
        }

        /// How the logs and the screen say why a fit ended.
        static const char* describe(fit_end end)
        {
            switch (end)
            {
            case fit_end::converged:
                return "converged";
            case fit_end::iteration_cap:
                return "NOT converged: stopped at the iteration cap";
            case fit_end::time_limit:
                return "NOT converged: stopped at the time limit";
            case fit_end::interrupted:
                return "NOT converged: interrupted";
            }
            return "";
        }

    private:
        static double _seconds_since(clock_type::time_point from)
        {
            return std::chrono::duration<double>(clock_type::now() - from).count();
        }
    };
}

#endif
