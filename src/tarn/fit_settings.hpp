#ifndef TARN_FRONT_FIT_SETTINGS_HPP
#define TARN_FRONT_FIT_SETTINGS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qf/options.hpp"
#include "qf/stopping_rule.hpp"
#include "tarn/args.hpp"
#include "tarn/cpu_budget.hpp"
#include "tarn/error.hpp"
#include "tarn/messages.hpp"
#include "tarn/thread_option.hpp"
#include "tarn/thread_team.hpp"

namespace tarn
{
    /// Which Newton steps a fit takes: actfit's active-set ones or lemfit's
    /// Lemke ones.
    enum class fit_method
    {
        actfit,
        lemfit
    };

    /// The options that `tarn admix` and `tarn project` share: how a fit
    /// runs and when it stops. They are read here in the front's forms and
    /// handed to the engine as its own options and stopping rule.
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
        basic_stopping_rule<T> rule =
            basic_stopping_rule<T>::relative(default_tolerance, default_max_iterations, T(0));
        bool accelerate = true;
        bool quiet = false;
        /// "random" or "svd", as the engine's --init.
        std::string init = "random";

        /// with_init: whether the command offers --init (a projection
        /// draws Q alone).
        explicit basic_fit_settings(basic_args<char>& args, bool with_init = false)
        {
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
            const T tolerance = args.read<T>("--tolerance", "-e", default_tolerance);
            if (!(tolerance >= T(0)) || !std::isfinite(tolerance))
                throw basic_error<char>() << "invalid value for --tolerance option: " << tolerance;
            const long long cap = args.read<long long>("--max-iterations", "-mi",
                                                       static_cast<long long>(default_max_iterations));
            if (cap < 0)
                throw basic_error<char>() << "invalid value for --max-iterations option: " << cap;
            const double seconds = args.read<double>("--max-time", "-mt", 0.0);
            if (!(seconds >= 0) || !std::isfinite(seconds))
                throw basic_messages<char>::invalid_value("--max-time", seconds);
            rule = basic_stopping_rule<T>::relative(tolerance, static_cast<std::size_t>(cap), static_cast<T>(seconds));
            accelerate = !args.read_flag("--no-accelerate", nullptr);
            quiet = args.read_flag("--quiet", "-q");
            if (with_init)
            {
                init = args.read<std::string>("--init", nullptr, init);
                if (init != "random" && init != "svd")
                    throw basic_error<char>() << "invalid value for --init option: '" << init
                                              << "' (use random or svd)";
            }
            const long long given_threads = args.read<long long>("--threads", "-t", -1);
            if (given_threads == 0 || given_threads < -1 ||
                given_threads > static_cast<long long>(thread_team::max_threads))
                throw thread_option::invalid(given_threads);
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

        /// The engine's options of a fit of K components; the table is never
        /// printed (the front has its progress line). fixed_f holds F as
        /// given (a projection).
        basic_options<T> engine_options(std::size_t k, bool fixed_f) const
        {
            basic_options<T> options;
            options.ksize = k;
            options.seed = seed;
            options.threads = threads;
            options.accelerate = accelerate;
            options.quiet = true;
            options.fixed_f = fixed_f;
            options.init = init;
            return options;
        }

    private:
        /// 0 when --threads was not given.
        std::size_t _given_threads = 0;
    };

    using fit_settings = basic_fit_settings<double>;
}

#endif
