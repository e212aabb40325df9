#ifndef QF_STOPPING_RULE_HPP
#define QF_STOPPING_RULE_HPP

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace tarn
{
    /// Why a Q/F run stopped. The names are also the words of the fit
    /// record ("end"), so they change only with the record's version.
    enum class fit_end
    {
        converged,
        iteration_cap,
        time_limit,
        interrupted
    };

    /// Thrown out of an iteration when the run's cancellation check says
    /// stop; the run goes back to its last completed iterate.
    struct run_cancelled
    {
    };

    /// The cancellation check a long pass makes between its items: null for
    /// none (the designed programs), else asked before each item. Asked to
    /// stop, the pass drops the items not yet started and then throws
    /// run_cancelled.
    class cancellation_check
    {
    public:
        void watch(const std::function<bool()>* cancelled) { _cancelled = cancelled; }

        bool is_watched() const { return _cancelled != nullptr; }

        bool is_cancelled() const { return _cancelled != nullptr && *_cancelled && (*_cancelled)(); }

        /// Ends a pass whose items were dropped.
        void throw_if_cancelled() const
        {
            if (is_cancelled())
                throw run_cancelled();
        }

    private:
        const std::function<bool()>* _cancelled = nullptr;
    };

    /// How a run ended: why, after how many table lines, at which
    /// log-likelihood (that of the point kept) and in how many seconds.
    template <typename T>
    struct basic_fit_outcome
    {
        fit_end end = fit_end::iteration_cap;
        std::size_t iterations = 0;
        T lle = T();
        T seconds = T();
    };

    /// When a Q/F run stops. Two convergence tests share everything else:
    ///
    /// - the absolute one of lemfit and actfit (-e): an iteration that gains
    ///   at least 0 and at most epsilon;
    /// - the relative one of the front command: a gain of at most tolerance
    ///   |lle|, so that one default serves a hundred markers and a million.
    ///
    /// In both a loss never ends the run (plain steps may lose a little on
    /// the way, and NaN fails every comparison). Absent limits are NaN, or
    /// no_cap for the iterations.
    template <typename T>
    class basic_stopping_rule
    {
    public:
        static constexpr std::size_t no_cap = std::numeric_limits<std::size_t>::max();

        T epsilon = std::numeric_limits<T>::quiet_NaN();
        T tolerance = std::numeric_limits<T>::quiet_NaN();
        std::size_t max_iterations = no_cap;
        T max_time = std::numeric_limits<T>::quiet_NaN();

        /// The designed programs' rule: -e, -mi and -mt as given (NaN and
        /// no_cap when not).
        static basic_stopping_rule absolute(T epsilon, std::size_t max_iterations, T max_time)
        {
            basic_stopping_rule rule;
            rule.epsilon = epsilon;
            rule.max_iterations = max_iterations;
            rule.max_time = max_time;
            return rule;
        }

        /// The front's rule; max_seconds 0 is no time limit.
        static basic_stopping_rule relative(T tolerance, std::size_t max_iterations, T max_seconds)
        {
            basic_stopping_rule rule;
            rule.tolerance = tolerance;
            rule.max_iterations = max_iterations;
            if (max_seconds > T(0))
                rule.max_time = max_seconds;
            return rule;
        }

        bool has_epsilon() const { return !std::isnan(epsilon); }
        bool has_tolerance() const { return !std::isnan(tolerance); }
        bool has_max_time() const { return !std::isnan(max_time); }
        bool has_max_iterations() const { return max_iterations != no_cap; }

        /// Whether an iteration that changed the log-likelihood by delta,
        /// to lle, ends the run.
        bool is_converged(T delta, T lle) const
        {
            if (!(delta >= T(0)))
                return false;
            if (has_epsilon() && delta <= epsilon)
                return true;
            return has_tolerance() && delta <= tolerance * std::fabs(lle);
        }

        /// Whether seconds past the start end the run before its next
        /// iteration.
        bool is_out_of_time(T seconds) const { return has_max_time() && seconds > max_time; }

        /// The rule in words, for the front's logs.
        std::string describe() const
        {
            std::ostringstream out;
            if (has_tolerance())
                out << "converged when an iteration gains at most " << tolerance << " |log-likelihood|";
            else if (has_epsilon())
                out << "converged when an iteration gains at most " << epsilon;
            else
                out << "no convergence test";
            if (has_max_iterations())
                out << "; at most " << max_iterations << " iterations";
            if (has_max_time())
                out << ", " << max_time << " s";
            return out.str();
        }

        /// The word of the fit record.
        static const char* word(fit_end end)
        {
            switch (end)
            {
            case fit_end::converged:
                return "converged";
            case fit_end::iteration_cap:
                return "iteration_cap";
            case fit_end::time_limit:
                return "time_limit";
            case fit_end::interrupted:
                return "interrupted";
            }
            return "";
        }

        /// How the front's logs and screen say why a fit ended.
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
    };

    using stopping_rule = basic_stopping_rule<double>;
}

#endif
