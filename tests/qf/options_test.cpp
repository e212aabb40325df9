/*
 * Checks how tarn::options turns a command line into fields and which message it throws when the
 * line is bad. Word lists go through parse(), which builds a tarn::args reader and constructs the
 * options from it, while failure() makes the same call and returns the exception text for
 * comparison. The tables cover long and short option names, defaults, boundary values and rejected
 * combinations. The last table puts several faults in one line, which pins the order in which
 * options are read and then checked.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "qf/optimizer.hpp"
#include "qf/options.hpp"
#include "qf/settings.hpp"
#include "qf_test_util.hpp"

namespace
{
    using tarn::test::arg_list;
    using tarn::test::message_of;

    // The reader is local to this call, so words that the options leave behind are lost to the
    // caller. A test that looks at the leftovers builds its own reader instead. An exception from
    // the constructor passes straight through.
    tarn::options parse(const std::vector<std::string>& words)
    {
        tarn::args args = arg_list(words).make();
        return tarn::options(args);
    }

    // A line that parses without error gives "no exception", which matches none of the expected
    // messages, so wrongly accepted input fails the comparison instead of passing unnoticed.
    std::string failure(const std::vector<std::string>& words)
    {
        return message_of([&] { parse(words); });
    }

    // The value max_iterations holds when the option is absent. Zero cannot play that part because
    // 0 is an accepted limit.
    const std::size_t no_count = std::numeric_limits<std::size_t>::max();

    // mvgfit has its own classes of these names: the frame's must have other
    // symbols, so that a binary holding both never merges two definitions.
    TEST(QfOptions, FrameClassesHaveSymbolsApartFromMvgfits)
    {
        // The types are spelled without qf_frame, yet their type names have to contain it. The
        // text of name() is implementation-defined, so the check relies on an ABI that puts the
        // enclosing namespaces into it, as the common ones do.
        const std::string names[] = {typeid(tarn::basic_options<double>).name(),
                                     typeid(tarn::basic_settings<double>).name(),
                                     typeid(tarn::basic_optimizer<double>).name()};
        for (const std::string& name : names)
            EXPECT_NE(std::string::npos, name.find("qf_frame")) << name;
    }

    TEST(QfOptions, DefaultsWhenOnlyKIsGiven)
    {
        // Some option that determines K is required, so -k 2 is the shortest way to see the other
        // defaults.
        const tarn::options o = parse({"-k", "2"});
        // NaN marks an absent epsilon, and max_time below works the same way. NaN compares unequal
        // even to itself, so std::isnan is needed here; EXPECT_EQ would fail.
        EXPECT_TRUE(std::isnan(o.epsilon));
        EXPECT_EQ(1.0e-6, o.f_epsilon);
        EXPECT_EQ("", o.fin);
        EXPECT_EQ("", o.fin_force);
        EXPECT_EQ("", o.force);
        EXPECT_EQ("", o.fout);
        EXPECT_EQ(2u, o.ksize);
        EXPECT_EQ("random", o.init);
        EXPECT_FALSE(o.starts_from_svd());
        EXPECT_TRUE(parse({"-k", "2", "--init", "svd"}).starts_from_svd());
        EXPECT_FALSE(parse({"-k", "2", "-in", "random"}).starts_from_svd());
        EXPECT_EQ(no_count, o.max_iterations);
        EXPECT_TRUE(std::isnan(o.max_time));
        EXPECT_EQ("", o.qin);
        EXPECT_EQ("", o.qout);
        EXPECT_FALSE(o.frequency_bounds);
        EXPECT_FALSE(o.fixed_f);
        EXPECT_FALSE(o.fixed_q);
        EXPECT_FALSE(o.quiet);
        // The has_ methods must agree with the markers checked above: NaN for the two times and
        // tolerances that may be absent, the largest size_t for the iteration limit.
        EXPECT_FALSE(o.has_epsilon());
        EXPECT_FALSE(o.has_max_time());
        EXPECT_FALSE(o.has_max_iterations());
    }

    // Every option in its long and its short form lands in its own field.
    TEST(QfOptions, EachOptionInBothForms)
    {
        // One option with both its names, the words that follow it and a test of the field it
        // should set. A flag has an empty value list.
        struct option_case
        {
            std::string long_name;
            std::string short_name;
            std::vector<std::string> value;
            std::function<bool(const tarn::options&)> holds;
        };
        // Values differ from the defaults, so a field left untouched fails its test. The seed
        // 4294967295 is the largest 32-bit value and would show a conversion through a signed or
        // narrower type.
        const std::vector<option_case> cases = {
            {"--epsilon", "-e", {"0.25"}, [](const tarn::options& o) { return o.epsilon == 0.25; }},
            {"--f-epsilon", "-fe", {"0.01"}, [](const tarn::options& o) { return o.f_epsilon == 0.01; }},
            {"--fin", "-fi", {"f.txt"}, [](const tarn::options& o) { return o.fin == "f.txt"; }},
            {"--fin-force", "-fif", {"ff.txt"}, [](const tarn::options& o) { return o.fin_force == "ff.txt"; }},
            {"--force", "-fg", {"g.txt"}, [](const tarn::options& o) { return o.force == "g.txt"; }},
            {"--fout", "-fo", {"fo.txt"}, [](const tarn::options& o) { return o.fout == "fo.txt"; }},
            {"--max-iterations", "-mi", {"7"}, [](const tarn::options& o) { return o.max_iterations == 7; }},
            {"--max-time", "-mt", {"1.5"}, [](const tarn::options& o) { return o.max_time == 1.5; }},
            {"--qin", "-qi", {"q.txt"}, [](const tarn::options& o) { return o.qin == "q.txt"; }},
            {"--qout", "-qo", {"qo.txt"}, [](const tarn::options& o) { return o.qout == "qo.txt"; }},
            {"--seed", "-s", {"4294967295"}, [](const tarn::options& o) { return o.seed == 4294967295u; }},
            {"--frequency-bounds", "-frb", {}, [](const tarn::options& o) { return o.frequency_bounds; }},
            {"--quiet", "-q", {}, [](const tarn::options& o) { return o.quiet; }},
        };
        for (const option_case& c : cases)
        {
            for (const std::string& name : {c.long_name, c.short_name})
            {
                // The leading -k 3 supplies the required source of K. Checking ksize afterwards
                // also shows that the option under test did not write into that field.
                std::vector<std::string> words = {"-k", "3", name};
                // For a flag this inserts nothing, so its name is the last word on the line.
                words.insert(words.end(), c.value.begin(), c.value.end());
                const tarn::options o = parse(words);
                EXPECT_TRUE(c.holds(o)) << name;
                EXPECT_EQ(3u, o.ksize) << name;
            }
        }
        // --ksize itself, and the two flags that need another option.
        EXPECT_EQ(5u, parse({"--ksize", "5"}).ksize);
        // --fixed-f is refused without --fin, and --fin also settles where K comes from, so no -k
        // is needed. The --fixed-q lines below rely on --qin in the same two ways.
        EXPECT_TRUE(parse({"--fin", "f", "--fixed-f"}).fixed_f);
        EXPECT_TRUE(parse({"--fin", "f", "-ff"}).fixed_f);
        EXPECT_TRUE(parse({"--qin", "q", "--fixed-q"}).fixed_q);
        EXPECT_TRUE(parse({"--qin", "q", "-fq"}).fixed_q);
    }

    // Options may stand between positional words. The constructor takes options and their values
    // out of the reader it is given, and what remains keeps its order for the caller to pop.
    TEST(QfOptions, ConsumesOptionsAndLeavesPositionalsInOrder)
    {
        tarn::args args = arg_list({"a.dgm", "-k", "2", "b", "--quiet", "-e", "-1e-300", "c"}).make();
        // -1e-300 is a value, taken whatever it looks like, and it is negative.
        EXPECT_EQ("invalid value for --epsilon option: -1e-300", message_of([&] { tarn::options o(args); }));

        // A new reader is built because the failed construction above has already worked on the
        // first one.
        tarn::args args2 = arg_list({"a.dgm", "-k", "2", "b", "--quiet", "-mi", "0", "c"}).make();
        const tarn::options o(args2);
        EXPECT_TRUE(o.quiet);
        EXPECT_EQ(0u, o.max_iterations);
        // Of the eight words, -k 2, --quiet and -mi 0 account for five, leaving three. The program
        // name that arg_list puts in front is not counted.
        EXPECT_EQ(3u, args2.size());
        EXPECT_EQ("a.dgm", args2.pop<std::string>());
        EXPECT_EQ("b", args2.pop<std::string>());
        EXPECT_EQ("c", args2.pop<std::string>());
    }

    TEST(QfOptions, AcceptedBoundaryValues)
    {
        // Smallest accepted K: 1 is rejected in CheckMessages.
        EXPECT_EQ(2u, parse({"-k", "2"}).ksize);
        // Zero is allowed for epsilon, max-time and max-iterations; for the first two the error
        // table shows that negative values are refused.
        EXPECT_EQ(0.0, parse({"-k", "2", "-e", "0"}).epsilon);
        EXPECT_EQ(0.0, parse({"-k", "2", "-mt", "0"}).max_time);
        EXPECT_EQ(0u, parse({"-k", "2", "-mi", "0"}).max_iterations);
        // f-epsilon must lie strictly between 0 and 0.1. Both ends appear as errors in
        // CheckMessages, so these two values sit just inside them.
        EXPECT_EQ(0.0999, parse({"-k", "2", "-fe", "0.0999"}).f_epsilon);
        EXPECT_EQ(1e-300, parse({"-k", "2", "-fe", "1e-300"}).f_epsilon);
        // Characters after a valid number are not looked at.
        EXPECT_EQ(4u, parse({"-k", "4x"}).ksize);
        // --fin-force alone does not fix K, but with --ksize it is fine.
        EXPECT_EQ("ff", parse({"-k", "2", "-fif", "ff"}).fin_force);
        // --frequency-bounds with --fin alone, and --force with --qin.
        EXPECT_TRUE(parse({"-fi", "f", "-frb"}).frequency_bounds);
        EXPECT_EQ("g", parse({"-qi", "q", "-fg", "g"}).force);
        // --ksize together with the files that decide K is accepted here.
        EXPECT_EQ(9u, parse({"-qi", "q", "-k", "9"}).ksize);
    }

    TEST(QfOptions, SeedFromDeviceWhenAbsent)
    {
        // The device seed cannot be predicted; it only has to be drawn each time.
        bool differs = false;
        // Up to eight more seeds are compared with this one, stopping at the first that differs,
        // so a single chance repeat does not fail the test.
        const std::uint32_t first = parse({"-k", "2"}).seed;
        for (int n = 0; n < 8 && !differs; ++n)
            differs = parse({"-k", "2"}).seed != first;
        EXPECT_TRUE(differs);
        EXPECT_EQ(12345u, parse({"-k", "2", "-s", "12345"}).seed);
        // Zero is an ordinary seed. It must not be taken to mean that the option is absent, which
        // would replace it with a drawn value.
        EXPECT_EQ(0u, parse({"-k", "2", "--seed", "0"}).seed);
    }

    TEST(QfOptions, CheckMessages)
    {
        struct error_case
        {
            std::vector<std::string> words;
            std::string message;
        };
        // Messages name the long form even when the short one was typed. Lines aimed at a later
        // check carry -k 2 or a file option that determines K, because otherwise the missing-K
        // message would come first. Small changes select another message: -qi q -fg g -fq reports
        // the clash with --force, while dropping -qi q reports the missing --qin. The --init value
        // is case-sensitive, so SVD is refused.
        const std::vector<error_case> cases = {
            {{"-k", "2", "-e", "-1"}, "invalid value for --epsilon option: -1"},
            {{"-k", "2", "--epsilon", "-0.5"}, "invalid value for --epsilon option: -0.5"},
            {{"-k", "2", "-fe", "0"}, "invalid value for --f-epsilon option: 0"},
            {{"-k", "2", "-fe", "0.1"}, "invalid value for --f-epsilon option: 0.1"},
            {{"-k", "2", "-fe", "-0.01"}, "invalid value for --f-epsilon option: -0.01"},
            {{"-k", "2", "--f-epsilon", "0.5"}, "invalid value for --f-epsilon option: 0.5"},
            {{"-k", "0"}, "invalid value for --ksize option: 0"},
            {{"--ksize", "1"}, "invalid value for --ksize option: 1"},
            {{"-k", "2", "-mt", "-3"}, "invalid value for --max-time option: -3"},
            {{"-k", "2", "--max-time", "-1e-06"}, "invalid value for --max-time option: -1e-06"},
            {{}, "at least one of --ksize, --qin, --fin, or --force must be specified in order to determine the "
                 "number of components"},
            {{"-fif", "ff", "-fo", "out", "-qo", "out", "-mi", "3", "-q"},
             "at least one of --ksize, --qin, --fin, or --force must be specified in order to determine the "
             "number of components"},
            {{"-fi", "f", "-fif", "ff"}, "invalid specification of --fin option with --fin-force option"},
            {{"-k", "2", "-ff"}, "invalid specification of --fixed-f option without --fin option"},
            {{"-qi", "q", "-fg", "g", "-fq"}, "invalid specification of --fixed-q option and --force option"},
            {{"-fg", "g", "-fq"}, "invalid specification of --fixed-q option without --qin option"},
            {{"-k", "2", "--fixed-q"}, "invalid specification of --fixed-q option without --qin option"},
            {{"-k", "2", "-fif", "ff", "-frb"}, "invalid specification of --fin-force and --frequency-bounds options"},
            {{"-fi", "f", "-ff", "-frb"}, "invalid specification of --fixed-f, --fin, and --frequency-bounds options"},
            {{"-k", "2", "--init", "pca"}, "invalid value for --init option: pca"},
            {{"-k", "2", "-in", "SVD"}, "invalid value for --init option: SVD"},
            {{"-qi", "q", "-in", "svd"},
             "invalid use of --init svd with --qin, --fin, --fin-force, or --force option"},
            {{"-fi", "f", "-in", "svd"},
             "invalid use of --init svd with --qin, --fin, --fin-force, or --force option"},
            {{"-k", "2", "-fif", "ff", "-in", "svd"},
             "invalid use of --init svd with --qin, --fin, --fin-force, or --force option"},
            {{"-fg", "g", "--init", "svd"},
             "invalid use of --init svd with --qin, --fin, --fin-force, or --force option"},
        };
        // PrintToString shows the word list on failure, since the same message is expected from
        // several rows.
        for (const error_case& c : cases)
            EXPECT_EQ(c.message, failure(c.words)) << ::testing::PrintToString(c.words);
    }

    // With several faults, the first in reading order (then check order) is reported.
    TEST(QfOptions, ReadingOrderDecidesWhichFaultIsReported)
    {
        struct error_case
        {
            std::vector<std::string> words;
            std::string message;
        };
        // Options are read in a fixed order that does not depend on their place in the line. For
        // -k x -e y the report is about y, because epsilon is read before ksize; -mt x -mi y
        // likewise shows max-iterations read before max-time. A duplicate is found when its option
        // is read, so -q -q -s x still reports the seed. 4294967296 is 2 to the power 32, one more
        // than a 32-bit seed can hold.
        const std::vector<error_case> cases = {
            {{"-k", "x", "-e", "y"}, "invalid argument 'y'"},
            {{"-fe", "x", "-e", "y"}, "invalid argument 'y'"},
            {{"-fe", "x", "-mi", "y"}, "invalid argument 'x'"},
            {{"-mt", "x", "-k", "y"}, "invalid argument 'y'"},
            {{"-mt", "x", "-mi", "y"}, "invalid argument 'y'"},
            {{"-s", "x", "-mt", "y"}, "invalid argument 'y'"},
            {{"-s", "-1x", "-fo"}, "missing argument for option --fout"},
            {{"-q", "-q", "-s", "x"}, "invalid argument 'x'"},
            {{"-q", "--quiet", "-fq", "-fq"}, "duplicate option for --fixed-q"},
            {{"-ff", "-ff", "-frb", "-frb"}, "duplicate option for --frequency-bounds"},
            {{"-k", "2", "--ksize", "3"}, "duplicate option for --ksize"},
            {{"-qo", "a", "-k", "2", "-qo", "b"}, "duplicate option for --qout"},
            {{"-k", "2", "-s"}, "missing argument for option --seed"},
            {{"-k", "2", "-s", "4294967296"}, "invalid argument '4294967296'"},
            // Reading errors come before every check.
            {{"-e", "-1", "-s", "x"}, "invalid argument 'x'"},
            // Checks run in their fixed order.
            {{"-e", "-1", "-fe", "1"}, "invalid value for --epsilon option: -1"},
            {{"-fe", "1", "-k", "1"}, "invalid value for --f-epsilon option: 1"},
            {{"-k", "1", "-mt", "-1"}, "invalid value for --ksize option: 1"},
            {{"-mt", "-1", "-fq"}, "invalid value for --max-time option: -1"},
            {{"-fq", "-ff"}, "at least one of --ksize, --qin, --fin, or --force must be specified in order to "
                             "determine the number of components"},
            {{"-fi", "f", "-fif", "ff", "-ff"}, "invalid specification of --fin option with --fin-force option"},
            {{"-k", "2", "-ff", "-fq"}, "invalid specification of --fixed-f option without --fin option"},
            {{"-fi", "f", "-fq", "-fif", "x"}, "invalid specification of --fin option with --fin-force option"},
            {{"-fi", "f", "-fq", "-frb", "-ff"}, "invalid specification of --fixed-q option without --qin option"},
        };
        for (const error_case& c : cases)
            EXPECT_EQ(c.message, failure(c.words)) << ::testing::PrintToString(c.words);
    }
}
