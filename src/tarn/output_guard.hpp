#ifndef TARN_FRONT_OUTPUT_GUARD_HPP
#define TARN_FRONT_OUTPUT_GUARD_HPP

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// Keeps a command's results off the files it reads: an output that is
    /// an input, or a file of an input's set (a .dgm's .markers, a .bed's
    /// .bim), would be replaced by the command that needs it, and the next
    /// run would fail on it or, worse, read the results as data.
    template <typename TChar>
    class basic_output_guard
    {
    public:
        /// Throws when one of outputs names the same file as one of inputs;
        /// whose says what the inputs are ("the input 'x.dgm'").
        static void check(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                          const std::string& whose)
        {
            for (const std::string& output : outputs)
                for (const std::string& input : inputs)
                    if (same_file(output, input))
                        throw basic_error<char>() << "refusing to write '" << output << "': it is '" << input
                                                  << "', a file of " << whose << " (give another --out)";
        }

        /// Whether a and b name one file: the same inode where both exist,
        /// otherwise the same path once "." and ".." and links of the folders
        /// are resolved.
        static bool same_file(const std::string& a, const std::string& b)
        {
            struct stat sa;
            struct stat sb;
            const bool has_a = ::stat(a.c_str(), &sa) == 0;
            const bool has_b = ::stat(b.c_str(), &sb) == 0;
            if (has_a && has_b)
                return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
            if (has_a != has_b)
                return false;
            std::error_code failed;
            const std::filesystem::path pa = std::filesystem::weakly_canonical(a, failed);
            if (failed)
                return a == b;
            const std::filesystem::path pb = std::filesystem::weakly_canonical(b, failed);
            return failed ? a == b : pa == pb;
        }
    };

    using output_guard = basic_output_guard<char>;
}

#endif
