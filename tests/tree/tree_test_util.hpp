#ifndef TARN_TESTS_TREE_TEST_UTIL_HPP
#define TARN_TESTS_TREE_TEST_UTIL_HPP

#include <memory>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/settings.hpp"
#include "tarn/args.hpp"

namespace tarn::test
{
    /// Settings built the way the program builds them, from a command line.
    inline std::unique_ptr<basic_settings<double>> make_settings(const std::vector<std::string>& command)
    {
        std::vector<const char*> argv{"mvgfit"};
        for (const std::string& arg : command)
            argv.push_back(arg.c_str());
        basic_args<char> args(static_cast<int>(argv.size()), argv.data());
        return std::make_unique<basic_settings<double>>(args);
    }

    /// A genotype file of one individual and a frequency file of k
    /// components over two markers, valid for any k.
    inline std::vector<std::string> write_small_inputs(const temp_dir& dir, std::size_t k)
    {
        std::string f = std::to_string(k) + " 2\n";
        for (std::size_t r = 0; r < k; ++r)
            f += std::to_string(0.1 + 0.05 * static_cast<double>(r)) + " 0.5\n";
        return {dir.write("g.dgm", "1 2\n0 1\n"), dir.write("f.matrix", f)};
    }
}

#endif
