#ifndef QF_OPTIONS_HPP
#define QF_OPTIONS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "tarn/args.hpp"
#include "tarn/cell_bounds.hpp"
#include "tarn/error.hpp"
#include "tarn/messages.hpp"
#include "tarn/thread_option.hpp"

namespace tarn
{
    // mvgfit has classes of these three names too. In a namespace of their
    // own, the frame's have symbols of their own: no binary can hold two
    // definitions of one name, and a unit that sees both fails to compile.
    // (Its content keeps the indentation of tarn's.)
    inline namespace qf_frame {
    /// The options shared by lemfit and actfit. Absent real limits are NaN and
    /// absent counts are the largest size_t; every test below is written so
    /// that these mean "no limit". Read-only once constructed.
    template <typename T>
    class basic_options
    {
    public:
        static constexpr std::size_t not_given = std::numeric_limits<std::size_t>::max();

        T epsilon = std::numeric_limits<T>::quiet_NaN();
        /// F's clamp [f_epsilon, 1 - f_epsilon]: by default the cells' own
        /// bounds, for the programs and the front alike.
        T f_epsilon = basic_cell_bounds<T>::lower;
        std::string fin;
        std::string fin_force;
        std::string force;
        std::string fout;
        std::size_t ksize = not_given;
        std::size_t max_iterations = not_given;
        T max_time = std::numeric_limits<T>::quiet_NaN();
        std::string qin;
        std::string qout;
        std::uint32_t seed = 0;
        bool frequency_bounds = false;
        bool fixed_f = false;
        bool fixed_q = false;
        bool quiet = false;
        std::size_t threads = 1;
        bool accelerate = false;
        /// How the Q and F that are not given are drawn: "random" as
        /// designed, or "svd" (basic_svd_start).
        std::string init = "random";

        /// The defaults, for a run that a program sets up itself.
        basic_options() = default;

        /// Consumes every option from args; what is left is positional.
        explicit basic_options(basic_args<char>& args)
        {
            // The order of these reads fixes which of several bad options is
            // reported, so it must not change.
            epsilon = args.read<T>("--epsilon", "-e", epsilon);
            f_epsilon = args.read<T>("--f-epsilon", "-fe", f_epsilon);
            fin = args.read<std::string>("--fin", "-fi", fin);
            fin_force = args.read<std::string>("--fin-force", "-fif", fin_force);
            force = args.read<std::string>("--force", "-fg", force);
            fout = args.read<std::string>("--fout", "-fo", fout);
            ksize = args.read<std::size_t>("--ksize", "-k", ksize);
            max_iterations = args.read<std::size_t>("--max-iterations", "-mi", max_iterations);
            max_time = args.read<T>("--max-time", "-mt", max_time);
            qin = args.read<std::string>("--qin", "-qi", qin);
            qout = args.read<std::string>("--qout", "-qo", qout);
            seed = args.read<std::uint32_t>("--seed", "-s", _draw_default_seed());
            frequency_bounds = args.read_flag("--frequency-bounds", "-frb");
            fixed_f = args.read_flag("--fixed-f", "-ff");
            fixed_q = args.read_flag("--fixed-q", "-fq");
            quiet = args.read_flag("--quiet", "-q");
            accelerate = args.read_flag("--accelerate", "-a");
            init = args.read<std::string>("--init", "-in", init);
            _validate();
            threads = thread_option::read(args);
        }

        /// The refusal of a --ksize value; a K that memory cannot hold is
        /// refused the same way once G's size is known.
        static basic_error<char> invalid_ksize(std::size_t value)
        {
            basic_error<char> error;
            error << "invalid value for --ksize option: " << value;
            return error;
        }

        bool has_epsilon() const { return !std::isnan(epsilon); }
        bool has_max_time() const { return !std::isnan(max_time); }
        bool has_ksize() const { return ksize != not_given; }
        bool has_max_iterations() const { return max_iterations != not_given; }
        bool has_fin() const { return !fin.empty(); }
        bool has_fin_force() const { return !fin_force.empty(); }
        bool has_force() const { return !force.empty(); }
        bool has_qin() const { return !qin.empty(); }
        bool starts_from_svd() const { return init == "svd"; }

    private:
        /// Drawn even when --seed is given, so that the device is touched the
        /// same way on every run.
        static std::uint32_t _draw_default_seed()
        {
            std::random_device device("default");
            return static_cast<std::uint32_t>(device());
        }

        void _validate() const
        {
            if (has_epsilon() && epsilon < 0)
                throw basic_messages<char>::invalid_value("--epsilon", epsilon);
            if (!(f_epsilon > 0 && f_epsilon < T(0.1)))
                throw basic_messages<char>::invalid_value("--f-epsilon", f_epsilon);
            if (has_ksize() && ksize < 2)
                throw invalid_ksize(ksize);
            if (has_max_time() && max_time < 0)
                throw basic_messages<char>::invalid_value("--max-time", max_time);
            if (!has_ksize() && !has_qin() && !has_fin() && !has_force())
                throw basic_error<char>("at least one of --ksize, --qin, --fin, or --force must be specified "
                                        "in order to determine the number of components");
            if (has_fin() && has_fin_force())
                throw basic_error<char>("invalid specification of --fin option with --fin-force option");
            if (fixed_f && !has_fin())
                throw basic_error<char>("invalid specification of --fixed-f option without --fin option");
            if (has_qin())
            {
                if (has_force() && fixed_q)
                    throw basic_error<char>("invalid specification of --fixed-q option and --force option");
            }
            else if (fixed_q)
                throw basic_error<char>("invalid specification of --fixed-q option without --qin option");
            if (init != "random" && init != "svd")
                throw basic_error<char>() << "invalid value for --init option: " << init;
            if (starts_from_svd() && (has_qin() || has_fin() || has_fin_force() || has_force()))
                throw basic_error<char>("invalid use of --init svd with --qin, --fin, --fin-force, or "
                                        "--force option");
            if (frequency_bounds)
            {
                if (has_fin_force())
                    throw basic_error<char>("invalid specification of --fin-force and --frequency-bounds options");
                if (fixed_f && has_fin())
                    throw basic_error<char>("invalid specification of --fixed-f, --fin, and --frequency-bounds options");
            }
        }
    };
    } // namespace qf_frame

    using options = basic_options<double>;
}

#endif
