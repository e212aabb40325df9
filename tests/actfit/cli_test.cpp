// actfit from the outside: it fits the same simulated population as lemfit
// to the same optimum, prints its own usage text, and honours --force,
// --fin-force and --frequency-bounds in what it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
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
    using tarn::test::run_result;
    using tarn::test::temp_dir;
    using tarn::test::lines_of;
    using tarn::test::parse_table;
    using tarn::test::table_kind;
    using tarn::test::table_row;
    typedef tarn::test::basic_simulator<double> sim;

    /// The rows of the iteration table, which follows the seed line and a
    /// blank line, checked for their format.
    std::vector<table_row> table_of(const std::string& out)
    {
        return parse_table(table_kind::qf, lines_of(out), 2);
    }

    /// The log-likelihood column of the last table line.
    double last_log_likelihood(const std::string& out)
    {
        const std::vector<table_row> rows = table_of(out);
        // With no table lines the result is NaN. It fails an isfinite assertion and also any
        // EXPECT_NEAR, since no comparison with NaN holds, so an empty table cannot pass for a
        // fit.
        return rows.empty() ? std::nan("") : rows.back().lle;
    }

    matrix read_matrix(const std::string& path)
    {
        matrix m;
        m.read(path.c_str());
        return m;
    }

    // The tests below repeat 60, 300 and 3 as literals in loops, size strings and the grouping
    // file. A change here has to be carried over to them. Options not set here keep the
    // simulator's defaults.
    sim::options small_population()
    {
        sim::options opts;
        opts.individuals = 60;
        opts.markers = 300;
        opts.components = 3;
        return opts;
    }
}

TEST(actfit_cli, reaches_the_same_fit_as_lemfit_on_simulated_data)
{
    // Both genotype kinds of one simulated population.
    sim::options opts = small_population();
    opts.individuals = 40;
    opts.markers = 200;
    // Created once, outside the loop, so both genotype files describe the same individuals and are
    // judged against the same data.q.
    const sim::data data = sim::create(opts);
    struct case_t
    {
        const char* file;
        std::string text;
        double lle_tolerance;   // the runs end 4e-6 (.dgm) and 8e-7 (.lgm) apart
    };
    const std::vector<case_t> cases = {
        {"g.dgm", data.dgm_text(), 1e-4},
        {"g.lgm", data.lgm_text(0.02), 1e-4},
    };
    for (const case_t& c : cases)
    {
        SCOPED_TRACE(c.file);
        temp_dir dir;
        const std::string g = dir.write(c.file, c.text);
        // Shared by both programs, so seed, component count, stopping rule and input are equal and
        // only the output paths differ. The genotype file comes last here, which means the -qo and
        // -fo appended below follow the positional argument.
        const std::vector<std::string> common = {"-k", "3", "--seed", "11", "-e", "1e-7", "-mi", "400", g};

        std::vector<std::string> act_args = common;
        act_args.insert(act_args.end(), {"-qo", dir.file("act.q"), "-fo", dir.file("act.f")});
        const run_result act = tarn::test::run_actfit(act_args);
        ASSERT_EQ(act.status, 0) << act.err;
        EXPECT_EQ(act.err, "");
        // The epsilon ended the run, not the iteration limit.
        EXPECT_EQ(act.out.find("\n400\t"), std::string::npos);

        std::vector<std::string> lem_args = common;
        lem_args.insert(lem_args.end(), {"-qo", dir.file("lem.q"), "-fo", dir.file("lem.f")});
        const run_result lem = tarn::test::run_lemfit(lem_args);
        ASSERT_EQ(lem.status, 0) << lem.err;

        const double act_lle = last_log_likelihood(act.out);
        const double lem_lle = last_log_likelihood(lem.out);
        ASSERT_TRUE(std::isfinite(act_lle)) << act.out;
        ASSERT_TRUE(std::isfinite(lem_lle)) << lem.out;
        EXPECT_NEAR(act_lle, lem_lle, c.lle_tolerance);

        const matrix act_q = read_matrix(dir.file("act.q"));
        const matrix lem_q = read_matrix(dir.file("lem.q"));
        ASSERT_EQ(act_q.get_size_str(), "[40x3]");
        ASSERT_EQ(lem_q.get_size_str(), "[40x3]");
        // The order of components in a fit is arbitrary, so the columns are paired up before any
        // cells are compared. Without this, two equal fits with swapped columns would look far
        // apart.
        const std::vector<std::size_t> perm = sim::match_components(lem_q, act_q);
        // The two fits must agree in the worst cell to 1e-3. The simulated truth below is held
        // only to a mean difference of 0.08, because a finite sample does not determine it
        // exactly.
        EXPECT_LT(sim::max_q_difference(lem_q, act_q, perm), 1e-3);
        // And both found the population that was simulated, as closely as
        // 200 markers allow.
        const std::vector<std::size_t> truth = sim::match_components(data.q, act_q);
        EXPECT_LT(sim::mean_q_difference(data.q, act_q, truth), 0.08);
    }
}

TEST(actfit_cli, converges_where_a_column_of_likelihood_genotypes_is_not_concave)
{
    // On this set one F column has a Hessian with a direction of positive
    // curvature; taking the step the method stops on there made the run
    // cycle every 25 iterations, losing up to 27 log-likelihood units each
    // time, and never meet its epsilon. The column now keeps its values.
    const sim::data data = sim::create(small_population());
    temp_dir dir;
    const std::string g = dir.write("g.lgm", data.lgm_text(0.02));
    const run_result r = tarn::test::run_actfit(
        {"-k", "3", "--seed", "11", "-e", "1e-7", "-mi", "400", "-qo", dir.file("q"), "-fo", dir.file("f"), g});
    ASSERT_EQ(r.status, 0) << r.err;
    // 400 is the limit passed with -mi, so the two must change together. The leading newline and
    // trailing tab make the match a whole iteration number at the start of a table line, not
    // digits inside another value.
    EXPECT_EQ(r.out.find("\n400\t"), std::string::npos) << "the epsilon never ended the run";
    // Starting from minus infinity lets the first row set the maximum. A NaN row leaves best
    // unchanged, because std::max returns its first argument when the comparison is false.
    double best = -INFINITY;
    for (const table_row& row : table_of(r.out))
        best = std::max(best, row.lle);
    // The last value is compared with the highest one in the table, so a run that ends partway
    // through a drop fails even if it reached the optimum earlier.
    EXPECT_NEAR(last_log_likelihood(r.out), best, 1e-6);
}

TEST(actfit_cli, usage_differs_from_lemfits_only_in_name_and_solver)
{
    const run_result act = tarn::test::run_actfit({"--help"});
    const run_result lem = tarn::test::run_lemfit({"--help"});
    ASSERT_EQ(act.status, 0);
    // The fixture pins the whole actfit text. The line by line comparison below then ties the
    // lemfit text to it, so lemfit needs no fixture here.
    EXPECT_EQ(act.out, tarn::test::read_file(tarn::test::fixture("cli/expected_usage_actfit.txt")));
    const std::vector<std::string> a = lines_of(act.out);
    const std::vector<std::string> l = lines_of(lem.out);
    // The loop indexes l with positions from a, so unequal lengths must stop the test here.
    ASSERT_EQ(a.size(), l.size());
    struct difference
    {
        std::size_t line;   // counted from 1
        const char* actfit;
        const char* lemfit;
    };
    // Kept in ascending line order, because the loop walks the texts once and takes the entries in
    // sequence.
    const std::vector<difference> expected = {
        {2, "  actfit [options] <g-matrix>", "  lemfit [options] <g-matrix>"},
        {99, "  with respect to values in Q and F, separately.  Then we incorporate the",
         "  with respect to values in Q and F, separately.  Then we incorporate Lemke's"},
        {100, "  active set algorithm.", "  algorithm."},
        {203, "  $ actfit -k 4 -qo ./qout.matrix -fo ./fout.matrix -mi 5 ./g.dgm",
         "  $ lemfit -k 4 -qo ./qout.matrix -fo ./fout.matrix -mi 5 ./g.dgm"},
    };
    std::size_t next = 0;
    for (std::size_t n = 0; n < a.size(); ++n)
    {
        if (a[n] == l[n])
            continue;
        // This has to be an ASSERT: it stops the test before expected[next] is read past the end
        // when there are more differences than entries.
        ASSERT_LT(next, expected.size()) << "unexpected difference on line " << n + 1 << ": " << a[n];
        EXPECT_EQ(n + 1, expected[next].line);
        EXPECT_EQ(a[n], expected[next].actfit);
        EXPECT_EQ(l[n], expected[next].lemfit);
        ++next;
    }
    EXPECT_EQ(next, expected.size());
}

TEST(actfit_cli, force_keeps_every_q_row_within_its_populations_bounds)
{
    const sim::data data = sim::create(small_population());
    temp_dir dir;
    const std::string g = dir.write("g.dgm", data.dgm_text());
    // Individual i mostly belongs to component i mod 3 (0.75 .. 0.95); the
    // grouping caps that share at 0.8 and the others at 0.15, so the bounds
    // bind on many rows.
    std::ostringstream grouping;
    grouping << "# population i mod 3\n60 3\n";
    for (std::size_t i = 0; i < 60; ++i)
        grouping << (i % 3) << (i + 1 < 60 ? " " : "\n");
    // Each block holds three minima, then three maxima, one per component. For population 0 the
    // minima add up to 0.64 and the maxima to 1.1, so a row summing to 1 fits between them.
    grouping << "6 1\n0.6 0.02 0.02 0.8 0.15 0.15\n"
             << "6 1\n0.02 0.6 0.02 0.15 0.8 0.15\n"
             << "6 1\n0.02 0.02 0.6 0.15 0.15 0.8\n";
    const std::string force = dir.write("grouping.txt", grouping.str());
    // No -k is given in this run, yet Q must come out with 3 columns.
    const run_result r = tarn::test::run_actfit(
        {"--force", force, "--seed", "3", "-mi", "40", "-qo", dir.file("q"), "-fo", dir.file("f"), g});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const matrix q = read_matrix(dir.file("q"));
    ASSERT_EQ(q.get_size_str(), "[60x3]");
    std::size_t at_a_maximum = 0;
    for (std::size_t i = 0; i < 60; ++i)
    {
        double total = 0.0;
        for (std::size_t k = 0; k < 3; ++k)
        {
            // Columns are compared without matching components, since the bounds themselves tie
            // population i mod 3 to that column. Individual 4, for example, must have its large
            // share in column 1.
            const bool own = k == i % 3;
            const double lo = own ? 0.6 : 0.02;
            const double hi = own ? 0.8 : 0.15;
            // The clamp and rescaling after each step move a cell by a few 1e-6.
            EXPECT_GE(q(i, k), lo - 1e-5) << i << "," << k;
            EXPECT_LE(q(i, k), hi + 1e-5) << i << "," << k;
            if (own && q(i, k) > hi - 1e-5)
                ++at_a_maximum;
            total += q(i, k);
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
    }
    // At least 6 of the 60 rows must have their own share within 1e-5 of 0.8 or above it.
    EXPECT_GT(at_a_maximum, 5u) << "the bounds never bound, so the run shows nothing";
}

TEST(actfit_cli, fin_force_keeps_the_given_leading_rows_of_f)
{
    const sim::data data = sim::create(small_population());
    temp_dir dir;
    const std::string g = dir.write("g.dgm", data.dgm_text());
    matrix first(1, 300);
    for (std::size_t j = 0; j < 300; ++j)
        first[j] = data.f(0, j);
    const std::string fin_force = dir.write("f0.txt", sim::data::matrix_text(first));
    const run_result r = tarn::test::run_actfit(
        {"--fin-force", fin_force, "-k", "3", "--seed", "5", "-mi", "15", "-qo", dir.file("q"), "-fo", dir.file("f"), g});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const matrix f = read_matrix(dir.file("f"));
    ASSERT_EQ(f.get_size_str(), "[3x300]");
    std::size_t moved = 0;
    for (std::size_t j = 0; j < 300; ++j)
    {
        // The tolerance also covers the trip through two text files, the one written for
        // --fin-force and the F the program writes.
        EXPECT_NEAR(f(0, j), first[j], 1e-12) << "column " << j;
        if (std::fabs(f(1, j) - data.f(1, j)) > 1e-3)
            ++moved;
    }
    // Only row 0 was supplied. Some cell of row 1 must differ from the simulated value by more
    // than 1e-3, which shows that row was not simply handed back.
    EXPECT_GT(moved, 0u);
    // The forced row anchors component 0: the fitted Q finds it in column 0.
    const matrix q = read_matrix(dir.file("q"));
    const std::vector<std::size_t> perm = sim::match_components(data.q, q);
    // Only component 0 is pinned. The other two have no forced row and may come out in either
    // order.
    EXPECT_EQ(perm[0], 0u);
}

TEST(actfit_cli, frequency_bounds_keep_f_within_one_over_two_i_plus_one)
{
    sim::options opts = small_population();
    opts.individuals = 30;
    // The full range from 0 to 1 allows simulated frequencies beyond the bounds, which the run
    // without the flag needs in order to pass them.
    opts.f_min = 0.0;
    opts.f_max = 1.0;
    const sim::data data = sim::create(opts);
    temp_dir dir;
    const std::string g = dir.write("g.dgm", data.dgm_text());
    // With 30 individuals, 1 / (2 * 30 + 1) is 1/61, about 0.0164, so F must stay between about
    // 0.0164 and 0.9836. Changing opts.individuals means changing this too.
    const double e = 1.0 / 61.0;
    for (const bool bounded : {true, false})
    {
        SCOPED_TRACE(bounded ? "with --frequency-bounds" : "without");
        std::vector<std::string> args = {"-k", "3", "--seed", "8", "-mi", "10", "-fo", dir.file("f"),
                                         "-qo", dir.file("q"), g};
        if (bounded)
            args.insert(args.begin(), "--frequency-bounds");
        const run_result r = tarn::test::run_actfit(args);
        // Both runs write to the same paths, so a failed second run must stop here before the
        // first run's F is read again.
        ASSERT_EQ(r.status, 0) << r.err;
        const matrix f = read_matrix(dir.file("f"));
        ASSERT_EQ(f.get_size_str(), "[3x300]");
        std::size_t outside = 0;
        std::size_t on_bound = 0;
        for (std::size_t n = 0; n < f.get_length(); ++n)
        {
            if (f[n] < e - 1e-12 || f[n] > 1.0 - e + 1e-12)
                ++outside;
            // Counts cells lying on either bound to within 1e-9, which shows that the limits took
            // effect and were not merely never reached.
            if (std::fabs(f[n] - e) < 1e-9 || std::fabs(f[n] - (1.0 - e)) < 1e-9)
                ++on_bound;
        }
        if (bounded)
        {
            EXPECT_EQ(outside, 0u);
            EXPECT_GT(on_bound, 0u) << "the bounds never bound, so the run shows nothing";
        }
        else
        {
            // The control case: same data and seed without the flag. If nothing left the interval
            // here, the zero count in the bounded run would prove nothing.
            EXPECT_GT(outside, 0u) << "without the flag some frequency should pass the bounds";
        }
    }
}
