// mvgfit's options read directly from an argument list: defaults, values,
// what they leave for the positional arguments, and accepted combinations.
// Their error messages are checked from the outside in cli_test.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mvgfit/options.hpp"

namespace
{
    // The order of the members is a rule, because they are initialised in that order: storage owns
    // the strings, argv holds pointers into them, args reads argv, and options takes its values
    // out of args. Don't copy one: the copy's argv would still point into the first object's
    // storage.
    struct parsed
    {
        std::vector<std::string> storage;
        std::vector<const char*> argv;
        tarn::basic_args<char> args;
        tarn::basic_options<double> options;

        static std::vector<const char*> pointers(const std::vector<std::string>& s)
        {
            // The first entry takes the place of the program name; rest() is expected not to
            // return it.
            std::vector<const char*> p = {"mvgfit"};
            for (const auto& a : s)
                p.push_back(a.c_str());
            return p;
        }

        explicit parsed(const std::vector<std::string>& arguments)
            : storage(arguments)
            , argv(pointers(storage))
            , args(static_cast<int>(argv.size()), argv.data())
            , options(args)
        {
        }

        // Empties args as it goes, so a second call on the same object returns nothing.
        std::vector<std::string> rest()
        {
            std::vector<std::string> out;
            while (!args.is_empty())
                out.push_back(args.pop<std::string>());
            return out;
        }
    };
}

TEST(mvgfit_options, defaults_mean_no_limit)
{
    parsed p({"g.dgm", "f.matrix"});
    const auto& o = p.options;
    EXPECT_EQ(o.ain, "");
    EXPECT_EQ(o.cin, "");
    EXPECT_EQ(o.cout, "");
    // NaN stands for no limit. It is unequal even to itself, so EXPECT_EQ can't be used here.
    EXPECT_TRUE(std::isnan(o.epsilon));
    EXPECT_EQ(o.f_epsilon, 1e-6);
    EXPECT_EQ(o.max_iterations, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(std::isnan(o.max_time));
    EXPECT_EQ(o.tin, "");
    EXPECT_EQ(o.tout, "");
    EXPECT_EQ(p.rest(), (std::vector<std::string>{"g.dgm", "f.matrix"}));
}

TEST(mvgfit_options, values_by_long_and_short_names_are_removed_from_the_list)
{
    // Options stand before, between and after the two positional arguments. The zeros given for -e
    // and --max-time must arrive as 0, distinct from the NaN that an absent option leaves.
    parsed p({"-e", "0", "g.dgm", "--f-epsilon", "0.099", "-mi", "12", "--max-time", "0", "-co", "c.out",
              "f.matrix", "--tin", "t.nwk", "-to", "t.out"});
    const auto& o = p.options;
    EXPECT_EQ(o.epsilon, 0.0);
    EXPECT_EQ(o.f_epsilon, 0.099);
    EXPECT_EQ(o.max_iterations, 12u);
    EXPECT_EQ(o.max_time, 0.0);
    EXPECT_EQ(o.cout, "c.out");
    EXPECT_EQ(o.tin, "t.nwk");
    EXPECT_EQ(o.tout, "t.out");
    EXPECT_EQ(p.rest(), (std::vector<std::string>{"g.dgm", "f.matrix"}));
}

TEST(mvgfit_options, each_mode_alone_is_accepted)
{
    EXPECT_EQ(parsed({"-ai", "a.agi"}).options.ain, "a.agi");
    EXPECT_EQ(parsed({"--cin", "c.matrix", "-co", "out"}).options.cin, "c.matrix");
    EXPECT_EQ(parsed({"-ti", "t.nwk"}).options.tin, "t.nwk");
}

// The reader negates a leading minus modulo 2^64, so -1 is the largest count:
// the same as giving no limit.
TEST(mvgfit_options, minus_one_iterations_is_the_largest_count)
{
    EXPECT_EQ(parsed({"-mi", "-1"}).options.max_iterations, std::numeric_limits<std::uint64_t>::max());
}
