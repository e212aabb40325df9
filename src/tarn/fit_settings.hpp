#ifndef TARN_FRONT_FIT_SETTINGS_HPP
#define TARN_FRONT_FIT_SETTINGS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tarn/gnu_args.hpp"
#include "tarn/cpu_budget.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_loop.hpp"
#include "tarn/messages.hpp"
#include "tarn/qf_adapter.hpp"
#include "tarn/thread_team.hpp"

namespace tarn
{
    /// The options that `tarn admix` and `tarn project` share: how a fit
    /// runs and when it stops.
    template <typename T>
    class basic_fit_settings
    {
    public:
        /// Defaults measured on HapMap3 and simulated data (README, "tarn").
        static constexpr T default_tolerance = T(1.0e-10);
        static constexpr std::size_t default_max_iterations = 2000;

        fit_method method = fit_method::actfit;
        std::uint32_t seed = 1;
        /// Decided by decide_threads once G is read.
        std::size_t threads = 1;
        basic_fit_limits<T> limits;
        bool accelerate = true;
        bool quiet = false;

        explicit basic_fit_settings(basic_gnu_args<char>& args)
        {
            limits.tolerance = default_tolerance;
            limits.max_iterations = default_max_iterations;
            const std::string name = args.read<std::string>("--method", "-m", "actfit");
            if (name == "lemfit")
                method = fit_method::lemfit;
            else if (name != "actfit")
                throw basic_error<char>() << "invalid value for --method option: '" << name
                                          << "' (use actfit or lemfit)";
            const long long given_seed = args.read<long long>("--seed", "-s", 1);
            if (given_seed < 0 || given_seed > 0xFFFFFFFFll)
                throw basic_error<char>() << "invalid value for --seed option: " << given_seed
                                          << " (a seed runs from 0 to 4294967295)";
            seed = static_cast<std::uint32_t>(given_seed);
            limits.tolerance = args.read<T>("--tolerance", "-e", limits.tolerance);
            if (!(limits.tolerance >= T(0)) || !std::isfinite(limits.tolerance))
                throw basic_error<char>() << "invalid value for --tolerance option: " << limits.tolerance;
            const long long cap = args.read<long long>("--max-iterations", "-mi", 
                                                        static_cast<long long>(limits.max_iterations));
            if (cap < 0)
                throw basic_error<char>() << "invalid value for --max-iterations option: " << cap;
            limits.max_iterations = static_cast<std::size_t>(cap);
            limits.max_seconds = args.read<double>("--max-time", "-mt", 0.0);
            if (!(limits.max_seconds >= 0) || !std::isfinite(limits.max_seconds))
                throw basic_messages<char>::invalid_value("--max-time", limits.max_seconds);
            accelerate = !args.read_flag("--no-accelerate", nullptr);
            quiet = args.read_flag("--quiet", "-q");
            const long long given_threads = args.read<long long>("--threads", "-t", -1);
            if (given_threads == 0 || given_threads < -1 || given_threads > static_cast<long long>(thread_team::max_threads))
                throw basic_error<char>() << "invalid value for --threads option: " << given_threads << " (1 to "
                                          << thread_team::max_threads << ")";
            _given_threads = given_threads == -1 ? 0 : static_cast<std::size_t>(given_threads);
            threads = _given_threads;
        }

        /// Genotypes a thread of the default needs to be worth its
        /// hand-overs: below this, more threads only wait on each other (on
        /// a busy machine, 48 x 300 calls took 10.5 s on 8 threads against
        /// 0.03 s on one).
        static constexpr std::size_t cells_per_thread = 500000;

        /// Sets the threads for G's cells: those given, or the CPUs this
        /// process may use, one per cells_per_thread genotypes at most.
        void decide_threads(std::size_t cells)
        {
            if (_given_threads != 0)
                return;
            const std::size_t worth = cells / cells_per_thread;
            const std::size_t budget = cpu_budget::detect();
            threads = worth < 1 ? 1 : (worth < budget ? worth : budget);
        }

        const char* method_name() const { return method == fit_method::actfit ? "actfit" : "lemfit"; }

        std::string describe_threads() const
        {
            return threads == 1 ? std::string("1 thread") : std::to_string(threads) + " threads";
        }

        /// The stopping rule in words, for the logs.
        std::string describe_stop() const
        {
            std::ostringstream out;
            out << "converged when an iteration gains at most " << limits.tolerance
                << " |log-likelihood|; at most " << limits.max_iterations << " iterations";
            if (limits.max_seconds > 0)
                out << ", " << limits.max_seconds << " s";
            return out.str();
        }

    private:
        /// 0 when --threads was not given.
        std::size_t _given_threads = 0;
    };

    using fit_settings = basic_fit_settings<double>;
}

#endif
