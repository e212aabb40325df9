#ifndef TARN_THREAD_OPTION_HPP
#define TARN_THREAD_OPTION_HPP

#include <cstddef>

#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/thread_team.hpp"

namespace tarn
{
    /// The --threads option of the fitting programs, read after every other
    /// option so that their errors come first, as they did before it existed.
    class thread_option
    {
    public:
        static std::size_t read(basic_args<char>& args)
        {
            const std::size_t threads = args.read<std::size_t>("--threads", "-t", 1);
            // -1 reads as 2^64 - 1: say what the limit is rather than try.
            if (threads == 0 || threads > thread_team::max_threads)
                throw invalid(threads);
            return threads;
        }

        /// The refusal of a thread count, for every program that reads one.
        template <typename TValue>
        static basic_error<char> invalid(TValue threads)
        {
            basic_error<char> error;
            error << "invalid value for --threads option: " << threads;
            if (threads > TValue(0))
                error << " (at most " << thread_team::max_threads << " threads)";
            return error;
        }
    };
}

#endif
