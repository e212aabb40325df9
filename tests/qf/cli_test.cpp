/*
 * Runs the two command-line programs on a small genotype file and judges them by exit status,
 * standard output and error text alone. The tests write their inputs to a temp_dir, pass an
 * argument list to a runner and inspect the run_result it returns. Printed matrices are parsed
 * back from the output, so that runs can be compared with each other or with a start drawn
 * directly through the library. Except for the test of unseeded runs, the tests loop over both
 * programs and expect the same behaviour from each.
 */
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "qf/randomizer.hpp"
#include "tarn/discrete_genotype_matrix.hpp"

// Both programs run the frame from the outside.

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // The first line gives the size, four rows by four columns. With -k 2 this leads to the [4x2]
    // Q and [2x4] F expected below.
    const std::string g_text = "4 4\n0 1 2 1\n1 2 0 1\n2 0 1 3\n0 0 2 1\n";

    typedef run_result (*program_runner)(const std::vector<std::string>&, const std::string&);

    struct program
    {
        const char* name;
        program_runner run;
    };

    // A test that loops over this table holds both programs to one expectation; the name only
    // labels a failure.
    const program programs[] = {{"lemfit", &tarn::test::run_lemfit}, {"actfit", &tarn::test::run_actfit}};

    /// The matrix printed after a "[{name} Matrix]" heading.
    tarn::matrix block(const std::string& out, const std::string& name)
    {
        const std::string heading = "[" + name + " Matrix]\n";
        // The newline in the heading makes the search match a complete heading line end. Without a
        // match the caller gets an empty matrix, whose size and text then fail the comparison.
        const std::string::size_type at = out.find(heading);
        tarn::matrix m;
        if (at == std::string::npos)
            return m;
        std::istringstream in(out.substr(at + heading.size()));
        m.read(in);
        return m;
    }
    // Runs a and b differ only in the spelling of the seed option, and c only in the seed, 4243
    // instead of 4242. The first pair must agree and the second must not.
    TEST(QfPrograms, SameSeedSameRunInSeparateProcesses)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", g_text);
        for (const program& p : programs)
        {
            const run_result a = p.run({"-k", "2", "-s", "4242", "-mi", "3", g}, "");
            const run_result b = p.run({"-k", "2", "--seed", "4242", "-mi", "3", g}, "");
            const run_result c = p.run({"-k", "2", "-s", "4243", "-mi", "3", g}, "");
            ASSERT_EQ(0, a.status) << p.name << a.err;
            EXPECT_EQ("", a.err) << p.name;
            // A find result of 0 means that the output begins with this text: the seed line, an
            // empty line, the table heading and the row of iteration 0.
            EXPECT_EQ(0u, a.out.find("seed: 4242\n\niter\tduration\tlog_likelihood\tdelta-lle\n0\t")) << p.name;
            // Wall-clock times vary between equal runs, so they are removed before comparing. The
            // next check makes sure that something really was removed.
            EXPECT_EQ(tarn::test::without_durations(a.out), tarn::test::without_durations(b.out)) << p.name;
            EXPECT_NE(a.out, tarn::test::without_durations(a.out)) << p.name;
            EXPECT_NE(block(a.out, "Q").str(), block(c.out, "Q").str()) << p.name;
            EXPECT_EQ("[4x2]", block(a.out, "Q").get_size_str()) << p.name;
            EXPECT_EQ("[2x4]", block(a.out, "F").get_size_str()) << p.name;
        }
    }

    // The start a program prints before any iteration is exactly the draw of
    // the randomizer from the same seed: the seed is the only input of it.
    TEST(QfPrograms, PrintedStartIsTheSeededDraw)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", g_text);
        std::istringstream codes(g_text);
        tarn::char_matrix matrix;
        matrix.read(codes);
        const tarn::basic_discrete_genotype_matrix<double> model(matrix);

        // This repeats the program's draw: one generator, seeded once, gives Q first and then F.
        // Swapping the two calls would hand each matrix different random numbers.
        tarn::randomizer randomizer;
        randomizer.seed(99);
        const tarn::matrix q = randomizer.randomize_q(4, 2);
        const tarn::matrix f = randomizer.randomize_f(2, model.create_mu(1.0e-6));
        for (const program& p : programs)
        {
            // Zero iterations make the program print its start unchanged.
            const run_result r = p.run({"-k", "2", "-s", "99", "-mi", "0", g}, "");
            ASSERT_EQ(0, r.status) << p.name << r.err;
            EXPECT_EQ(q.str(), block(r.out, "Q").str()) << p.name;
            EXPECT_EQ(f.str(), block(r.out, "F").str()) << p.name;
            // The text comparison shows the whole matrix when it fails. This one demands equal
            // doubles, so the printed digits must be enough to restore each value exactly.
            for (std::size_t n = 0; n < q.get_length(); ++n)
                EXPECT_EQ(q[n], block(r.out, "Q")[n]) << p.name;
            for (std::size_t n = 0; n < f.get_length(); ++n)
                EXPECT_EQ(f[n], block(r.out, "F")[n]) << p.name;
        }
    }

    TEST(QfPrograms, SeedComesFromTheDeviceWhenNotGiven)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", g_text);
        const run_result a = tarn::test::run_lemfit({"-k", "2", "-mi", "0", g}, "");
        const run_result b = tarn::test::run_lemfit({"-k", "2", "-mi", "0", g}, "");
        ASSERT_EQ(0, a.status);
        ASSERT_EQ(0, b.status);
        // Only the first line is compared, since it carries the seed.
        const std::string seed_a = a.out.substr(0, a.out.find('\n'));
        const std::string seed_b = b.out.substr(0, b.out.find('\n'));
        EXPECT_EQ(0u, seed_a.find("seed: "));
        EXPECT_NE(seed_a, seed_b);
    }

    TEST(QfPrograms, FaultsEndWithTheMessageAndStatusOne)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", g_text);
        // Individuals use populations 0 and 1, so two B vectors are read, while the three
        // components call for at least three.
        const std::string grouping = dir.write("grouping.txt", "4 3\n0 0 1 1\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n");
        const std::string qout = dir.file("q.out");
        struct fault_case
        {
            std::vector<std::string> args;
            std::string message;
        };
        // The value -5 is read as unsigned and wraps to 2^64 - 5, the number in its message. In
        // the last case the directory none is never created, so the F output file cannot be
        // opened.
        const std::vector<fault_case> cases = {
            {{"-k", "1", g}, "invalid value for --ksize option: 1"},
            {{"-k", "-5", g},
             "invalid value for --ksize option: 18446744073709551611 (too many components to hold in memory)"},
            // Refused before anything is allocated, in every build: K times I
            // overflows here, and K times J alone exceeds any memory below.
            {{"--ksize", "-e", "0.5", "18446744073709551516", g},
             "invalid value for --ksize option: 18446744073709551516 (too many components to hold in memory)"},
            {{"-k", "100000000000000", g},
             "invalid value for --ksize option: 100000000000000 (too many components to hold in memory)"},
            {{"-k", "2"}, "not enough arguments"},
            {{"-k", "2", g, "--bogus"}, "unexpected option --bogus"},
            {{"-fg", grouping, g},
             "failed to read forced-grouping file '" + grouping + "': invalid number of B vectors: 2; expected at least 3"},
            {{"-k", "2", "-mi", "0", "-q", "-qo", qout, "-fo", dir.file("none/f.out"), g},
             "failed to create matrix '" + dir.file("none/f.out") + "'"},
        };
        for (const program& p : programs)
        {
            for (const fault_case& c : cases)
            {
                const run_result r = p.run(c.args, "");
                // Expectations rather than assertions, so one failing case does not hide the
                // others.
                EXPECT_EQ(1, r.status) << p.name << " " << c.message;
                EXPECT_EQ(c.message + "\n", r.err) << p.name;
                EXPECT_EQ("", r.out) << p.name;
            }
        }
    }
}
