/*
 * Forwards both population subcommands to their command classes, fixed to double, and returns
 * their result unchanged.
 */
#include "tarn/population_commands.hpp"

#include "tarn/fstats_command.hpp"
#include "tarn/tree_command.hpp"

namespace tarn
{
    template <typename TChar>
    int basic_population_commands<TChar>::fstats(basic_gnu_args<TChar>& args, const std::string& command_line)
    {
        return basic_fstats_command<double>::run(args, command_line);
    }

    template <typename TChar>
    int basic_population_commands<TChar>::tree(basic_gnu_args<TChar>& args, const std::string& command_line)
    {
        return basic_tree_command<double>::run(args, command_line);
    }

    // The header declares this instantiation extern, so without it here callers would fail to
    // link.
    template class basic_population_commands<char>;
}
