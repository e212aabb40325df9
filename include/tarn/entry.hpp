#ifndef TARN_ENTRY_HPP
#define TARN_ENTRY_HPP

#include <exception>
#include <iostream>

#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/version.hpp"

namespace tarn
{
    /// The shared body of every program's main: help before version before
    /// anything else, and every failure turned into one line on standard
    /// error with exit status 1.
    template <typename TChar>
    class basic_entry
    {
    public:
        /// run receives the argument reader once the help and version flags
        /// are consumed, and builds and runs the program's settings and driver.
        template <typename TRun>
        static int main(int argc, TChar** argv, const TChar* program, const TChar* usage, TRun run)
        {
            try
            {
                basic_args<TChar> args(argc, argv);
                if (args.read_flag("--help", "-h"))
                {
                    std::cout << usage;
                    return 0;
                }
                if (args.read_flag("--version", "-v"))
                {
                    basic_version<TChar>::write(program, std::cout);
                    return 0;
                }
                run(args);
                return 0;
            }
            catch (const std::exception& e)
            {
                std::cerr << e.what() << std::endl;
                return 1;
            }
        }
    };

    using entry = basic_entry<char>;
}

#endif
