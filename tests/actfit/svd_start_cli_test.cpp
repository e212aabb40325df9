// --init svd from the outside: on a simulated population both programs
// reach the plain fit's optimum from it in fewer iterations than from the
// designed random start, and a run prints and writes the same bytes for any
// number of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "sim/simulator.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;
    typedef tarn::test::basic_simulator<double> sim;

    /// The log-likelihood of each table line from line 0 on.
    std::vector<double> table_lle(const std::string& out)
    {
        const std::vector<std::string> lines = tarn::test::lines_of(out);
        std::size_t header = 0;
        while (header < lines.size() && lines[header].rfind("iter\t", 0) != 0)
            ++header;
        std::vector<double> lle;
        for (const tarn::test::table_row& row : tarn::test::parse_table(tarn::test::table_kind::qf, lines, header))
            lle.push_back(row.lle);
        return lle;
    }

    /// A .dgm of K = 3 populations, an individual's largest share from
    /// dominant up to 0.15 above it.
    std::string simulated_calls(std::size_t individuals, std::size_t markers, std::uint64_t seed, double missing,
                                double dominant)
    {
        sim::options opts;
        opts.individuals = individuals;
        opts.markers = markers;
        opts.seed = seed;
        opts.missing_rate = missing;
        opts.dominant_min = dominant;
        opts.dominant_max = dominant + 0.15;
        return sim::create(opts).dgm_text();
    }

    /// The first line at or above target, or the line count.
    std::size_t first_reaching(const std::vector<double>& lle, double target)
    {
        std::size_t line = 0;
        while (line < lle.size() && lle[line] < target)
            ++line;
        return line;
    }

    run_result run(const std::string& program, const std::vector<std::string>& args)
    {
        return program == "lemfit" ? tarn::test::run_lemfit(args) : tarn::test::run_actfit(args);
    }
}

TEST(svd_start_cli, reaches_the_plain_optimum_in_fewer_iterations)
{
    // Weakly separated components, where iterations from a random start crawl.
    temp_dir dir;
    const std::string g = dir.write("g.dgm", simulated_calls(120, 800, 31, 0.02, 0.5));
    for (const std::string program : {"lemfit", "actfit"})
    {
        SCOPED_TRACE(program);
        const auto run = [&](const std::vector<std::string>& extra) {
            std::vector<std::string> args = {"-k", "3", "-s", "2", "-e", "1e-6", "-mi", "3000", "-qo",
                                             dir.file("q"), "-fo", dir.file("f"), g};
            args.insert(args.begin(), extra.begin(), extra.end());
            return ::run(program, args);
        };
        const run_result plain = run({});
        const run_result svd = run({"--init", "svd"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(svd.status, 0) << svd.err;
        const std::vector<double> p = table_lle(plain.out);
        const std::vector<double> s = table_lle(svd.out);
        ASSERT_GT(p.size(), 2u);
        const double target = p.back() - 1e-3;
        // The start itself is far above the random one, and the optimum is
        // the same.
        EXPECT_GT(s[0], p[0]);
        EXPECT_GE(s.back(), target);
        const std::size_t plain_lines = first_reaching(p, target);
        const std::size_t svd_lines = first_reaching(s, target);
        // The last digits come at the rate of the iteration near the
        // optimum, the same from either start (here 84 of actfit's 128).
        EXPECT_LT(4 * svd_lines, 3 * plain_lines) << "random start " << plain_lines << ", svd " << svd_lines;
    }
}

TEST(svd_start_cli, same_bytes_for_any_number_of_threads)
{
    temp_dir dir;
    const std::string g = dir.write("g.dgm", simulated_calls(70, 300, 5, 0.05, 0.75));
    for (const std::string program : {"lemfit", "actfit"})
    {
        SCOPED_TRACE(program);
        std::string first_out, first_q, first_f;
        for (const std::string threads : {"1", "2", "3", "8"})
        {
            const run_result r = run(
                program, {"--init", "svd", "-a", "-k", "3", "-s", "4", "-mi", "3", "-t", threads, "-qo",
                          dir.file("q"), "-fo", dir.file("f"), g});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string out = tarn::test::without_durations(r.out);
            const std::string q = tarn::test::read_file(dir.file("q"));
            const std::string f = tarn::test::read_file(dir.file("f"));
            if (threads == "1")
            {
                first_out = out;
                first_q = q;
                first_f = f;
                continue;
            }
            EXPECT_EQ(first_out, out) << threads << " threads";
            EXPECT_EQ(first_q, q) << threads << " threads";
            EXPECT_EQ(first_f, f) << threads << " threads";
        }
    }
}

TEST(svd_start_cli, likelihood_genotypes_are_refused)
{
    // The start reads hard calls; a likelihood matrix has none to read.
    temp_dir dir;
    const std::string g = dir.write("g.lgm", "2 2\n1 0 0 1\n2 2\n0 1 0 0\n2 2\n0 0 1 0\n");
    for (const std::string program : {"lemfit", "actfit"})
    {
        const run_result r = run(program, {"--init", "svd", "-k", "2", "-mi", "1", g});
        EXPECT_EQ(1, r.status) << program;
        EXPECT_EQ("invalid use of --init svd with a likelihood genotype matrix\n", r.err) << program;
    }
}
