#ifndef TARN_FRONT_POPULATION_COMMANDS_HPP
#define TARN_FRONT_POPULATION_COMMANDS_HPP

#include <string>

#include "tarn/gnu_args.hpp"

namespace tarn
{
    /// The subcommands on labelled populations (f-statistics, trees), built
    /// in a unit of their own: they use the covariance fit's classes, whose
    /// names the Q/F run's share, so no unit may see both.
    template <typename TChar>
    class basic_population_commands
    {
    public:
        static int fstats(basic_gnu_args<TChar>& args, const std::string& command_line);
        static int tree(basic_gnu_args<TChar>& args, const std::string& command_line);
    };

    extern template class basic_population_commands<char>;
}

#endif
