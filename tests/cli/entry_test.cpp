// The behaviour every program shares before it looks at its own options:
// help, version, their precedence, and how failures reach the user.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_result;

    // Pairs a program with its runner so that a test can loop over the programs. The name also
    // selects the usage fixture and appears in the expected version line, so it must match the
    // program's own spelling.
    struct program_case
    {
        const char* name;
        std::function<run_result(const std::vector<std::string>&)> run;
    };

    std::vector<program_case> programs()
    {
        // Lambdas are used because run_lemfit can also be called with a directory as second
        // argument, while the function type stored here takes the argument list alone.
        return {
            {"lemfit", [](const std::vector<std::string>& a) { return tarn::test::run_lemfit(a); }},
            {"actfit", [](const std::vector<std::string>& a) { return tarn::test::run_actfit(a); }},
            {"mvgfit", [](const std::vector<std::string>& a) { return tarn::test::run_mvgfit(a); }},
        };
    }

    // The fixture is the full expected text, so a change to a program's help must be made in its
    // fixture as well.
    std::string expected_usage(const std::string& name)
    {
        return tarn::test::read_file(tarn::test::fixture("cli/expected_usage_" + name + ".txt"));
    }
}

TEST(entry, help_prints_usage_byte_for_byte_whatever_else_is_given)
{
    // Each line holds exactly one help flag, since a second one is an error. The rest is
    // deliberately wrong or competing, such as an unknown option or an epsilon of -1, and must
    // neither be reported nor change the status.
    const std::vector<std::vector<std::string>> lines = {
        {"--help"},
        {"-h"},
        {"--version", "--help"},
        {"-k", "-h"},                    // "-h" counts even as another option's value
        {"--bogus", "x.dgm", "-h"},
        {"-h", "--epsilon", "-1"},
    };
    for (const program_case& p : programs())
    {
        const std::string usage = expected_usage(p.name);
        for (const auto& line : lines)
        {
            const run_result r = p.run(line);
            EXPECT_EQ(r.status, 0) << p.name << " " << line.front();
            EXPECT_EQ(r.out, usage) << p.name << " " << line.front();
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(entry, usage_differs_between_the_two_qf_programs_only_where_they_differ)
{
    // This test reads the fixtures and runs no program. Its findings carry over to the programs
    // because the help test compares their output with the same files.
    const std::string lem = expected_usage("lemfit");
    const std::string act = expected_usage("actfit");
    EXPECT_NE(lem.find("  lemfit [options] <g-matrix>\n"), std::string::npos);
    EXPECT_NE(act.find("  actfit [options] <g-matrix>\n"), std::string::npos);
    EXPECT_NE(act.find("  $ actfit -k 4 -qo ./qout.matrix -fo ./fout.matrix -mi 5 ./g.dgm\n"), std::string::npos);
    EXPECT_NE(lem.find("Then we incorporate Lemke's\n  algorithm.\n"), std::string::npos);
    EXPECT_NE(act.find("Then we incorporate the\n  active set algorithm.\n"), std::string::npos);
    EXPECT_EQ(act.find("lemfit"), std::string::npos);
    EXPECT_EQ(lem.find('\t'), std::string::npos);
    for (const std::string& text : {lem, act, expected_usage("mvgfit")})
    {
        EXPECT_NE(text.find("\nBUGS\n"), std::string::npos);
        // Stops the test on an empty text, because calling back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(entry, version_prints_three_lines_with_the_program_name)
{
    for (const program_case& p : programs())
    {
        for (const char* flag : {"--version", "-v"})
        {
            const run_result r = p.run({flag, "ignored.dgm"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            const std::string first = std::string("kavet/") + p.name + " 0.1.7666.41124\n";
            // substr clamps to the length of the output, so output that is too short gives a
            // readable mismatch and not an exception.
            EXPECT_EQ(r.out.substr(0, first.size()), first);
            // Counts newline characters, so the third line must be terminated too.
            int lines = 0;
            for (char c : r.out)
                lines += c == '\n';
            EXPECT_EQ(lines, 3);
        }
    }
}

TEST(entry, duplicate_help_or_version_fails_naming_the_long_option)
{
    // Both spellings count as one option, and the message uses the long name even for "-v -v". The
    // repeated flags need not be adjacent. This fault outranks help itself, so no usage is
    // printed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help", "--help"}, "duplicate option for --help\n"},
        {{"--help", "-h"}, "duplicate option for --help\n"},
        {{"-h", "x", "-h"}, "duplicate option for --help\n"},
        {{"-v", "-v"}, "duplicate option for --version\n"},
        {{"--version", "-v"}, "duplicate option for --version\n"},
    };
    for (const program_case& p : programs())
    {
        for (const auto& c : cases)
        {
            const run_result r = p.run(c.first);
            EXPECT_EQ(r.status, 1) << p.name;
            EXPECT_EQ(r.out, "") << p.name;
            EXPECT_EQ(r.err, c.second) << p.name;
        }
    }
}

TEST(entry, a_path_of_two_words_is_taken_whole)
{
    tarn::test::temp_dir dir;
    // Two rows by two markers; with "-k 2" the Q written below is 2 x 2, hence its "2 2" size
    // line.
    dir.write("g.dgm", "2 2\n01\n12\n");
    const run_result r =
        tarn::test::run_lemfit({"-k", "2", "-mi", "1", "-q", "-qo", "my q.txt", "-fo", "f.txt", "g.dgm"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("my q.txt").substr(0, 4), "2 2\n");
    // Splitting the name at its blank would leave a file called "my".
    EXPECT_FALSE(dir.exists("my"));
}

// --threads is read after every other option, so a run with several faults
// still reports the one it reported before the option existed; and its own
// faults name it.
TEST(entry, threads_option_faults_come_after_the_other_options_and_name_it)
{
    const std::string dgm = tarn::test::fixture("golden/data/k3.dgm");
    const std::string f = tarn::test::fixture("golden/data/k3_f.txt");
    // The same fault is written twice because the command lines differ: mvgfit takes F as a second
    // operand where the other two take "-k 3".
    struct case_
    {
        std::vector<std::string> qf_args;
        std::vector<std::string> mvg_args;
        std::string err;
    };
    // The -1 is reported as 18446744073709551615, which is 2^64 - 1, its value wrapped to an
    // unsigned 64-bit integer, and it then fails the upper limit. In the last two rows "-t 0"
    // stands first on the command line, yet the other option's fault is expected, so the order of
    // reading decides and not the position.
    const std::vector<case_> cases = {
        {{"-t", "0", "-k", "3", dgm}, {"-t", "0", dgm, f}, "invalid value for --threads option: 0\n"},
        {{"-t", "-1", "-k", "3", dgm},
         {"-t", "-1", dgm, f},
         "invalid value for --threads option: 18446744073709551615 (at most 1024 threads)\n"},
        {{"--threads", "1000000", "-k", "3", dgm},
         {"--threads", "1000000", dgm, f},
         "invalid value for --threads option: 1000000 (at most 1024 threads)\n"},
        {{"-t", "x", "-k", "3", dgm}, {"-t", "x", dgm, f}, "invalid argument 'x'\n"},
        {{"-k", "3", dgm, "-t"}, {dgm, f, "-t"}, "missing argument for option --threads\n"},
        {{"-t", "0", "-e", "-1", "-k", "3", dgm},
         {"-t", "0", "-e", "-1", dgm, f},
         "invalid value for --epsilon option: -1\n"},
        {{"-t", "0", "-mt", "-2", "-k", "3", dgm},
         {"-t", "0", "-mt", "-2", dgm, f},
         "invalid value for --max-time option: -2\n"},
    };
    for (const program_case& p : programs())
        for (const case_& c : cases)
        {
            // Converted to std::string because comparing the const char* directly would compare
            // addresses.
            const bool mvg = std::string(p.name) == "mvgfit";
            const run_result r = p.run(mvg ? c.mvg_args : c.qf_args);
            EXPECT_EQ(r.status, 1) << p.name << ": " << c.err;
            EXPECT_EQ(r.err, c.err) << p.name;
            EXPECT_EQ(r.out, "") << p.name << ": " << c.err;
        }
}
