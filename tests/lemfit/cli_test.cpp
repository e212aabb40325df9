// lemfit from the outside: the table, the outputs, the stopping rules and a
// fit on simulated data whose Q is known.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "sim/simulator.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    using tarn::test::run_lemfit;
    using tarn::test::run_result;
    using tarn::test::temp_dir;
    using tarn::test::lines_of;
    using tarn::test::parse_table;
    using tarn::test::split_tabs;
    using tarn::test::table_kind;
    using tarn::test::table_row;
    using sim = tarn::test::basic_simulator<double>;

    const std::regex sci16("-?[0-9]\\.[0-9]{16}e[+-][0-9]{2,3}");

    /// A matrix file written by the program: the size line, then rows of
    /// tab-separated cells in scientific notation with 16 digits.
    matrix read_written_matrix(const std::string& text, std::size_t height, std::size_t width)
    {
        const std::vector<std::string> lines = lines_of(text);
        EXPECT_EQ(lines.size(), height + 1);
        if (lines.empty())
            return matrix();
        EXPECT_EQ(lines[0], std::to_string(height) + " " + std::to_string(width));
        for (std::size_t r = 1; r < lines.size(); ++r)
        {
            const std::vector<std::string> cells = split_tabs(lines[r]);
            EXPECT_EQ(cells.size(), width) << lines[r];
            for (const std::string& cell : cells)
                EXPECT_TRUE(std::regex_match(cell, sci16)) << cell;
        }
        std::istringstream in(text);
        matrix m;
        m.read(in);
        return m;
    }

    void expect_valid_q(const matrix& q)
    {
        for (std::size_t i = 0; i < q.get_height(); ++i)
        {
            double total = 0.0;
            for (std::size_t k = 0; k < q.get_width(); ++k)
            {
                EXPECT_GT(q(i, k), 0.0);
                EXPECT_LT(q(i, k), 1.0);
                total += q(i, k);
            }
            EXPECT_NEAR(total, 1.0, 1e-12) << "row " << i;
        }
    }

    void expect_valid_f(const matrix& f, double e)
    {
        for (std::size_t n = 0; n < f.get_length(); ++n)
        {
            EXPECT_GE(f[n], e);
            EXPECT_LE(f[n], 1.0 - e);
        }
    }

    /// A small data set: 12 individuals, 40 markers, K = 3, 5 % missing.
    sim::data small_data()
    {
        sim::options opts;
        opts.individuals = 12;
        opts.markers = 40;
        opts.missing_rate = 0.05;
        return sim::create(opts);
    }

    TEST(LemfitCli, TableAndMatrixFiles)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", small_data().dgm_text());
        const std::string qout = dir.file("q.txt");
        const std::string fout = dir.file("f.txt");
        const run_result r = run_lemfit({"-k", "3", "-s", "5", "-mi", "3", "-qo", qout, "-fo", fout, g});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");

        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "seed: 5");
        EXPECT_EQ(lines[1], "");
        std::size_t last = 0;
        const std::vector<table_row> rows = parse_table(table_kind::qf, lines, 2, &last);
        ASSERT_EQ(rows.size(), 4u); // iterations 0 to 3
        ASSERT_EQ(lines.size(), last + 3);
        EXPECT_EQ(lines[last], "");
        EXPECT_EQ(lines[last + 1], "Writing Q matrix to " + qout);
        EXPECT_EQ(lines[last + 2], "Writing F matrix to " + fout);
        EXPECT_EQ(r.out.back(), '\n');

        const matrix q = read_written_matrix(dir.read("q.txt"), 12, 3);
        const matrix f = read_written_matrix(dir.read("f.txt"), 3, 40);
        expect_valid_q(q);
        expect_valid_f(f, 1e-6);
        EXPECT_GT(rows.back().lle, rows.front().lle);
    }

    TEST(LemfitCli, MatricesToStandardOutput)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", small_data().dgm_text());
        const run_result r = run_lemfit({"-k", "3", "-s", "5", "-mi", "2", g});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t last = 0;
        ASSERT_EQ(parse_table(table_kind::qf, lines, 2, &last).size(), 3u);
        // "", [Q Matrix], 13 lines of Q, "", [F Matrix], 4 lines of F.
        ASSERT_EQ(lines.size(), last + 1 + 1 + 13 + 1 + 1 + 4);
        EXPECT_EQ(lines[last], "");
        EXPECT_EQ(lines[last + 1], "[Q Matrix]");
        EXPECT_EQ(lines[last + 15], "");
        EXPECT_EQ(lines[last + 16], "[F Matrix]");

        std::string q_text, f_text;
        for (std::size_t n = last + 2; n < last + 15; ++n)
            q_text += lines[n] + "\n";
        for (std::size_t n = last + 17; n < lines.size(); ++n)
            f_text += lines[n] + "\n";
        expect_valid_q(read_written_matrix(q_text, 12, 3));
        expect_valid_f(read_written_matrix(f_text, 3, 40), 1e-6);

        // The same run writing files gives the same matrices.
        const std::string qout = dir.file("q.txt");
        const std::string fout = dir.file("f.txt");
        const run_result files = run_lemfit({"-k", "3", "-s", "5", "-mi", "2", "-qo", qout, "-fo", fout, g});
        ASSERT_EQ(files.status, 0) << files.err;
        EXPECT_EQ(dir.read("q.txt"), q_text);
        EXPECT_EQ(dir.read("f.txt"), f_text);
    }

    TEST(LemfitCli, QuietPrintsOnlyMatrixBlocks)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", small_data().dgm_text());
        const std::string qout = dir.file("q.txt");
        const std::string fout = dir.file("f.txt");
        const run_result files = run_lemfit({"-q", "-k", "3", "-s", "5", "-mi", "2", "-qo", qout, "-fo", fout, g});
        ASSERT_EQ(files.status, 0) << files.err;
        EXPECT_EQ(files.out, "");
        EXPECT_TRUE(dir.exists("q.txt"));
        EXPECT_TRUE(dir.exists("f.txt"));

        const run_result printed = run_lemfit({"--quiet", "-k", "3", "-s", "5", "-mi", "2", g});
        ASSERT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, "[Q Matrix]\n" + dir.read("q.txt") + "\n[F Matrix]\n" + dir.read("f.txt"));
    }

    TEST(LemfitCli, LimitsThatStopBeforeTheFirstIteration)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", small_data().dgm_text());
        // The start printed with -mi 0 is the one every run of the seed uses.
        const run_result start = run_lemfit({"-q", "-k", "3", "-s", "11", "-mi", "0", g});
        ASSERT_EQ(start.status, 0) << start.err;
        const std::vector<std::vector<std::string>> limits = {{"--max-iterations", "0"}, {"--max-time", "0"}};
        for (const std::vector<std::string>& limit : limits)
        {
            SCOPED_TRACE(limit[0]);
            const run_result r = run_lemfit({"-k", "3", "-s", "11", limit[0], limit[1], g});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> lines = lines_of(r.out);
            std::size_t last = 0;
            EXPECT_EQ(parse_table(table_kind::qf, lines, 2, &last).size(), 1u);
            EXPECT_EQ(r.out.substr(r.out.find("[Q Matrix]")), start.out);
        }
    }

    TEST(LemfitCli, EpsilonZeroStopsAtTheFirstExactlyZeroDelta)
    {
        temp_dir dir;
        const std::string g = dir.write("g.dgm", small_data().dgm_text());
        // On this small set the fit settles within about a thousand cheap
        // iterations; the iteration limit only guards against a hang.
        const run_result r = run_lemfit({"-k", "3", "-s", "5", "-e", "0", "-mi", "5000", g});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t last = 0;
        const std::vector<table_row> rows = parse_table(table_kind::qf, lines, 2, &last);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_LT(rows.back().iteration, 5000u);
        EXPECT_EQ(split_tabs(lines[last - 1]).back(), "0.0000000000000000e+00");
        for (std::size_t n = 1; n + 1 < rows.size(); ++n)
            EXPECT_NE(rows[n].delta, 0.0) << "iteration " << n;

        // With both matrices fixed, iteration 1 changes nothing and stops.
        const std::string q = dir.write("q.txt", sim::data::matrix_text(small_data().q));
        const std::string f = dir.write("f.txt", sim::data::matrix_text(small_data().f));
        const run_result fixed = run_lemfit({"-qi", q, "-fi", f, "-fq", "-ff", "-e", "0", g});
        ASSERT_EQ(fixed.status, 0) << fixed.err;
        const std::vector<std::string> fixed_lines = lines_of(fixed.out);
        const std::vector<table_row> fixed_rows = parse_table(table_kind::qf, fixed_lines, 2, &last);
        ASSERT_EQ(fixed_rows.size(), 2u);
        EXPECT_EQ(split_tabs(fixed_lines[last - 1]).back(), "0.0000000000000000e+00");
        EXPECT_EQ(fixed_lines.size(), last + 1); // the empty line, no matrix
    }

    /// The log-likelihood the program prints for the given Q and F.
    double printed_lle(const temp_dir& dir, const std::string& g, const matrix& q, const matrix& f)
    {
        const std::string qin = dir.write("q.in", sim::data::matrix_text(q));
        const std::string fin = dir.write("f.in", sim::data::matrix_text(f));
        const run_result r = run_lemfit({"-qi", qin, "-fi", fin, "-mi", "0", "-qo", dir.file("q.0"),
                                         "-fo", dir.file("f.0"), g});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t last = 0;
        const std::vector<table_row> rows = parse_table(table_kind::qf, lines, 2, &last);
        return rows.empty() ? std::nan("") : rows[0].lle;
    }

    TEST(LemfitCli, FitRecoversAKnownSeparatedQ)
    {
        // 60 individuals, 400 markers, K = 3: each individual draws 75 % to
        // 95 % of its ancestry from component i mod 3.
        sim::options opts;
        const sim::data truth = sim::create(opts);
        temp_dir dir;
        const std::string g = dir.write("g.dgm", truth.dgm_text());
        const std::string qout = dir.file("q.txt");
        const run_result r = run_lemfit({"-k", "3", "-s", "1", "-mi", "60", "-qo", qout, "-fo", dir.file("f.txt"), g});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t last = 0;
        const std::vector<table_row> rows = parse_table(table_kind::qf, lines, 2, &last);
        ASSERT_EQ(rows.size(), 61u);

        // The log-likelihood rises: over the run, and over the last ten
        // iterations taken together (single steps may dip slightly, since a
        // Newton step on its quadratic model is not an ascent guarantee).
        EXPECT_GT(rows.back().lle, rows.front().lle);
        EXPECT_GT(rows.back().lle, rows[50].lle);
        std::size_t rises = 0;
        for (std::size_t n = 1; n < rows.size(); ++n)
            rises += rows[n].delta > 0.0;
        EXPECT_GT(rises, 50u);

        // The fitted model explains the data at least as well as the truth
        // it was drawn from (the maximum likelihood lies above it).
        EXPECT_GE(rows.back().lle, printed_lle(dir, g, truth.q, truth.f));

        // Q matches the truth up to the order of the components. A cell of Q
        // is estimated from 2 x 400 allele draws, a binomial standard error
        // of at most sqrt(0.25 / 800) = 0.018 if F were known; F itself
        // comes from about 20 individuals per component, which roughly
        // doubles that. The mean error should therefore be a few hundredths
        // and the largest of the 180 cells within about four standard errors
        // (0.15). The bounds below leave room for that but fail at once for
        // a label swap or a stuck fit, where whole cells are off by 0.5 or
        // more.
        const matrix q = read_written_matrix(dir.read("q.txt"), 60, 3);
        const std::vector<std::size_t> perm = sim::match_components(truth.q, q);
        EXPECT_LT(sim::mean_q_difference(truth.q, q, perm), 0.06);
        EXPECT_LT(sim::max_q_difference(truth.q, q, perm), 0.25);
        // Every individual's main component is found.
        for (std::size_t i = 0; i < 60; ++i)
        {
            const std::size_t main = perm[i % 3];
            for (std::size_t k = 0; k < 3; ++k)
            {
                if (k != main)
                {
                    EXPECT_GT(q(i, main), q(i, k)) << "individual " << i;
                }
            }
        }
    }

    TEST(LemfitCli, LikelihoodGenotypesFitToo)
    {
        // The same small data as genotype likelihoods with 1 % error.
        temp_dir dir;
        const std::string g = dir.write("g.lgm", small_data().lgm_text(0.01));
        const std::string qout = dir.file("q.txt");
        const run_result r = run_lemfit({"-k", "3", "-s", "5", "-mi", "20", "-qo", qout, "-fo", dir.file("f.txt"), g});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t last = 0;
        const std::vector<table_row> rows = parse_table(table_kind::qf, lines, 2, &last);
        ASSERT_EQ(rows.size(), 21u);
        EXPECT_GT(rows.back().lle, rows.front().lle);
        expect_valid_q(read_written_matrix(dir.read("q.txt"), 12, 3));
    }
}
