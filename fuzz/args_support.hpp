#ifndef TARN_FUZZ_ARGS_SUPPORT_HPP
#define TARN_FUZZ_ARGS_SUPPORT_HPP

// Argument vectors from fuzz input: the bytes are split at NUL bytes (which
// no real argument can hold) into arguments. Every file a program could open
// by name must lie in the target's scratch directory: the process works in
// that directory, and a slash or a ".." in an argument is made harmless, so
// no argument can name a path anywhere else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_support.hpp"

namespace tarn::fuzz
{
    inline std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size)
    {
        std::vector<std::string> args;
        std::string current;
        for (std::size_t n = 0; n < size; ++n)
        {
            const char c = static_cast<char>(data[n]);
            if (c == '\0')
            {
                args.push_back(current);
                current.clear();
            }
            else
                current.push_back(c == '/' ? '_' : c);
        }
        if (!current.empty())
            args.push_back(current);
        for (std::string& arg : args)
            if (arg == "..")
                arg = "_.";
        return args;
    }

    /// Works in the scratch directory from now on, so relative names resolve there.
    inline void enter_scratch()
    {
        if (chdir(scratch::path().c_str()) != 0)
            fail("cannot enter the scratch directory");
    }

    /// argv as the program's entry receives it, program name first.
    struct argv_holder
    {
        explicit argv_holder(const char* program, const std::vector<std::string>& args)
        {
            pointers.push_back(program);
            for (const std::string& arg : args)
                pointers.push_back(arg.c_str());
            pointers.push_back(nullptr);
        }

        int argc() const { return static_cast<int>(pointers.size() - 1); }
        const char* const* argv() const { return pointers.data(); }

        std::vector<const char*> pointers;
    };
}

#endif
