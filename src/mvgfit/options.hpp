#ifndef TARN_MVGFIT_OPTIONS_HPP
#define TARN_MVGFIT_OPTIONS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/messages.hpp"
#include "tarn/thread_option.hpp"

namespace tarn
{
    /// The named options of mvgfit. Reading removes each option and its value
    /// from the argument list, so only the two positional paths remain for the
    /// settings. Absent limits are NaN (real) or the largest count, and every
    /// test below is written so that those mean "no limit".
    template <typename T>
    class basic_options
    {
    public:
        std::string ain;
        std::string cin;
        std::string cout;
        T epsilon;
        T f_epsilon;
        std::uint64_t max_iterations;
        T max_time;
        std::string tin;
        std::string tout;
        std::size_t threads;
        std::string residuals;
        /// --jackknife BLOCKS; 0 when absent.
        bool jackknife_given;
        std::uint64_t jackknife;
        bool nonnegative;

        /// Reads in a fixed order so that, with several bad options, the user
        /// always sees the same one reported first.
        explicit basic_options(basic_args<char>& args)
            : ain(args.read<std::string>("--ain", "-ai", std::string()))
            , cin(args.read<std::string>("--cin", "-ci", std::string()))
            , cout(args.read<std::string>("--cout", "-co", std::string()))
            , epsilon(args.read<T>("--epsilon", "-e", std::numeric_limits<T>::quiet_NaN()))
            , f_epsilon(args.read<T>("--f-epsilon", "-fe", T(1.0e-6)))
            , max_iterations(args.read<std::uint64_t>("--max-iterations", "-mi",
                                                       std::numeric_limits<std::uint64_t>::max()))
            , max_time(args.read<T>("--max-time", "-mt", std::numeric_limits<T>::quiet_NaN()))
            , tin(args.read<std::string>("--tin", "-ti", std::string()))
            , tout(args.read<std::string>("--tout", "-to", std::string()))
            , residuals(args.read<std::string>("--residuals", "-ro", std::string()))
            , jackknife_given(args._find("--jackknife", "-jk") >= 0)
            , jackknife(args.read<std::uint64_t>("--jackknife", "-jk", 0))
            , nonnegative(args.read_flag("--nonnegative", "-nn"))
        {
            _validate();
            threads = thread_option::read(args);
        }

    private:
        void _validate() const
        {
            if (!std::isnan(epsilon) && epsilon < 0)
                throw basic_messages<char>::invalid_value("--epsilon", epsilon);
            // Written as "not inside" so that a NaN fails too.
            if (!(f_epsilon > 0) || !(f_epsilon < T(0.1)))
                throw basic_messages<char>::invalid_value("--f-epsilon", f_epsilon);
            if (!std::isnan(max_time) && max_time < 0)
                throw basic_messages<char>::invalid_value("--max-time", max_time);
            if (max_iterations == 0)
                throw basic_error<char>() << "invalid number of iterations for --max-iterations option: "
                                          << max_iterations;
            if (tin.empty() && !tout.empty())
                throw basic_error<char>("invalid specification of --tout option without --tin option");
            const int modes = int(!ain.empty()) + int(!cin.empty()) + int(!tin.empty());
            if (modes > 1)
                throw basic_error<char>("only one of --ain, --cin, and --tin options may be specified");
            // One block leaves no data to refit once it is deleted.
            if (jackknife_given && jackknife < 2)
                throw basic_error<char>() << "invalid number of blocks for --jackknife option: " << jackknife
                                          << "; at least 2 are needed";
            if (nonnegative && tin.empty())
                throw basic_error<char>("invalid use of --nonnegative option without --tin option");
        }
    };
}

#endif
