// --accelerate with actfit's real Newton steps: on a table of option sets
// every cycle ends at least as high as its plain iterate and inside every
// constraint the plain run keeps; from the outside, an accelerated fit of a
// simulated population reaches the plain fit's log-likelihood in fewer
// evaluations of the iteration.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "actfit/improver.hpp"
#include "qf/local_plan.hpp"
#include "qf/qf_run.hpp"
#include "qf/settings.hpp"
#include "sim/simulator.hpp"
#include "tarn/args.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    using tarn::test::run_result;
    using tarn::test::temp_dir;
    typedef tarn::test::basic_simulator<double> sim;
    typedef tarn::basic_qf_run<double, tarn::basic_active_set_improver<double>, tarn::basic_local_plan<double>>
        qf_run;

    /// K = 3; with ancestry dominance from dominant_min up to 0.15 above it.
    sim::data population(std::size_t individuals, std::size_t markers, std::uint64_t seed, double dominant_min)
    {
        sim::options opts;
        opts.individuals = individuals;
        opts.markers = markers;
        opts.seed = seed;
        opts.missing_rate = 0.02;
        // The first test passes 0.75, for a range of 0.75 to 0.90; the second passes 0.5, for 0.50
        // to 0.65, which mixes the components more.
        opts.dominant_min = dominant_min;
        opts.dominant_max = dominant_min + 0.15;
        return sim::create(opts);
    }

    /// The table lines of a run: (log-likelihood, delta) per line after 0.
    std::vector<double> table_lle(const std::string& out)
    {
        std::vector<double> lle;
        std::istringstream in(out);
        bool in_table = false;
        for (std::string line; std::getline(in, line);)
        {
            // The match is exact, tabs included. Should the program's header change, no value is
            // collected and the size checks in the second test fail.
            if (line == "iter\tduration\tlog_likelihood\tdelta-lle")
            {
                in_table = true;
                continue;
            }
            if (!in_table || line.empty())
            {
                // Serves two cases: outside the table the flag stays false, and inside it a blank
                // line ends the table, so that text after it is not read as numbers.
                in_table = in_table && !line.empty();
                continue;
            }
            // Only the third field is kept: "10, 0.5, -1234.5, 0.01", with tabs for the commas,
            // yields -1234.5.
            std::istringstream fields(line);
            std::string iteration, duration, value;
            std::getline(fields, iteration, '\t');
            std::getline(fields, duration, '\t');
            std::getline(fields, value, '\t');
            lle.push_back(std::strtod(value.c_str(), nullptr));
        }
        return lle;
    }
}

// Each case goes through the real option parser, then the test drives the accelerator by hand for
// twelve cycles, which lets it see every rated point and check Q, F and 1 - F after each cycle,
// not just at the end of a fit.
TEST(actfit_accelerate, every_cycle_keeps_the_rule_and_the_constraints)
{
    const sim::data data = population(40, 240, 77, 0.75);
    temp_dir dir;
    const std::string dgm = dir.write("g.dgm", data.dgm_text());
    const std::string lgm = dir.write("g.lgm", data.lgm_text(0.02));
    // A single row, the simulated frequencies of component 0, so --fin-force holds one row of F
    // and leaves the other two to the fit.
    matrix first(1, 240);
    for (std::size_t j = 0; j < 240; ++j)
        first[j] = data.f(0, j);
    const std::string fin_force = dir.write("f0.txt", sim::data::matrix_text(first));
    const std::string fin = dir.write("f.txt", sim::data::matrix_text(data.f));
    const std::string qin = dir.write("q.txt", sim::data::matrix_text(data.q));
    // Individual i mostly belongs to component i mod 3; the bounds bind.
    std::ostringstream grouping;
    // After the size line comes one group number per individual, so individual 4 is in group 1.
    // Group 0 then has the minima 0.6 0.02 0.02 and the maxima 0.8 0.15 0.15. The minima add up to
    // 0.64 and the maxima to 1.1, so rows that sum to 1 exist within the bounds.
    grouping << "40 3\n";
    for (std::size_t i = 0; i < 40; ++i)
        grouping << (i % 3) << (i + 1 < 40 ? " " : "\n");
    grouping << "6 1\n0.6 0.02 0.02 0.8 0.15 0.15\n"
             << "6 1\n0.02 0.6 0.02 0.15 0.8 0.15\n"
             << "6 1\n0.02 0.02 0.6 0.15 0.15 0.8\n";
    const std::string force = dir.write("grouping.txt", grouping.str());
    // About 0.0123: the lowest frequency the checks below accept under --frequency-bounds, with 1
    // - margin as the highest.
    const double margin = 1.0 / 81.0;

    struct option_case
    {
        const char* name;
        std::vector<std::string> args;
    };
    // The cases without -k get their three components from the file they name; the run below takes
    // K from the width of the starting Q.
    const std::vector<option_case> cases = {
        {"dgm", {"-k", "3", dgm}},
        {"lgm", {"-k", "3", lgm}},
        {"force", {"--force", force, dgm}},
        {"fin-force", {"-k", "3", "--fin-force", fin_force, lgm}},
        {"frequency-bounds", {"-k", "3", "--frequency-bounds", dgm}},
        {"fixed-q", {"--qin", qin, "--fixed-q", dgm}},
        {"fixed-f", {"--fin", fin, "--fixed-f", lgm}},
    };
    for (const option_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"actfit", "-a", "-s", "5"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // Filled only once words is complete, because a later insertion could move the strings and
        // leave these pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& w : words)
            argv.push_back(w.c_str());
        tarn::args args(static_cast<int>(argv.size()), argv.data());
        const tarn::basic_settings<double> settings(args);
        const tarn::basic_options<double>& options = settings.options;

        matrix q = settings.q;
        matrix f = settings.f;
        f.clamp(options.f_epsilon, 1.0 - options.f_epsilon);
        // Copied after the clamp, so the fixed cases are compared with exactly the values the
        // first cycle received.
        const matrix q_start = q;
        const matrix f_start = f;
        matrix fb;
        // The assignment gives fb its shape, and the loop then overwrites the values. It has to
        // hold 1 - F before the first cycle, which reads it along with F.
        fb = f;
        for (std::size_t n = 0; n < f.get_length(); ++n)
            fb[n] = 1.0 - f[n];

        // Made anew for every case, so no step bound carries over from one option set to the next.
        tarn::basic_accelerator<double> acc(qf_run::limits(settings));
        tarn::basic_local_plan<double> plan(settings.g->get_width());
        qf_run run(settings, plan, settings.q.get_width());
        std::size_t extrapolated = 0;
        for (int cycle = 0; cycle < 12; ++cycle)
        {
            std::vector<double> rated;
            // The cycle moves q, f and fb in place and returns the log-likelihood of the point it
            // kept. The rating callback records each value it hands out, the plain iterate's first
            // and the extrapolated point's second.
            const double kept = acc.cycle(
                q, f, fb,
                [&run](matrix& q_, matrix& f_, matrix& fb_) { run.iterate(q_, f_, fb_); },
                [](const matrix& f_, matrix& fb_) {
                    fb_ = f_;
                    for (std::size_t n = 0; n < f_.get_length(); ++n)
                        fb_[n] = 1.0 - f_[n];
                },
                [&](const matrix& q_, const matrix& f_, const matrix& fb_) {
                    rated.push_back(settings.g->compute_lle(q_, f_, fb_));
                    return rated.back();
                });
            // Fatal, because the lines below index both entries.
            ASSERT_EQ(rated.size(), 2u);
            // Never below x2, and always one of the two points rated.
            EXPECT_GE(kept, rated[0]) << "cycle " << cycle;
            EXPECT_TRUE(kept == rated[0] || kept == rated[1]);
            // Exact equality is fair, as the same function runs on the same matrices. If the cycle
            // kept F from one point and 1 - F from the other, the values would differ.
            EXPECT_EQ(kept, settings.g->compute_lle(q, f, fb)) << "1 - F not current";
            // Counted because an accelerator that always fell back to the plain iterate would pass
            // all the other checks.
            if (acc.get_bound() > 1.0)
                ++extrapolated;

            for (std::size_t i = 0; i < q.get_height(); ++i)
            {
                double sum = 0;
                for (std::size_t k = 0; k < 3; ++k)
                {
                    sum += q(i, k);
                    if (options.fixed_q)
                    {
                        // Compared exactly: a fixed Q must not be touched, not even by a rescaling
                        // that would change its last bits.
                        EXPECT_EQ(q(i, k), q_start(i, k));
                    }
                    EXPECT_GE(q(i, k), 0.0);
                    if (options.has_force())
                    {
                        const double lo = settings.forced_grouping->get_minimum(i, k);
                        const double hi = settings.forced_grouping->get_maximum(i, k);
                        // The designed clamp and rescale move a cell by a few 1e-6.
                        EXPECT_GE(q(i, k), lo - 1e-5) << i << "," << k;
                        EXPECT_LE(q(i, k), hi + 1e-5) << i << "," << k;
                    }
                }
                EXPECT_NEAR(sum, 1.0, 1e-12);
            }
            const double f_lo = options.frequency_bounds ? margin : options.f_epsilon;
            for (std::size_t k = 0; k < f.get_height(); ++k)
                for (std::size_t j = 0; j < f.get_width(); ++j)
                {
                    if (options.fixed_f)
                    {
                        EXPECT_EQ(f(k, j), f_start(k, j));
                    }
                    // The Newton step itself moves a held cell by rounding.
                    if (settings.fin_force_matrix && k == 0)
                    {
                        // Row 0 alone is held, matching the one row of the forced file; it is also
                        // checked against the range below.
                        EXPECT_NEAR(f(k, j), f_start(k, j), 1e-14);
                    }
                    // The slack of 1e-15 allows for rounding in 1.0 - f_lo and in the clamped
                    // values.
                    EXPECT_GE(f(k, j), f_lo - 1e-15);
                    EXPECT_LE(f(k, j), 1.0 - f_lo + 1e-15);
                }
        }
        EXPECT_GT(extrapolated, 0u) << "no cycle extrapolated";
    }
}

// Runs the program twice on one file with the same seed and stopping options, differing only in -a
// and the output names, so both fits can be compared line by line through their printed tables and
// then through the Q files.
TEST(actfit_accelerate, reaches_the_plain_optimum_in_fewer_maps)
{
    // Weakly separated components, where plain iterations crawl.
    const sim::data data = population(80, 600, 31, 0.5);
    temp_dir dir;
    const std::string g = dir.write("g.dgm", data.dgm_text());

    const run_result plain = tarn::test::run_actfit(
        {"-k", "3", "-s", "2", "-e", "1e-6", "-mi", "2000", "-qo", dir.file("qp"), "-fo", dir.file("fp"), g});
    const run_result fast = tarn::test::run_actfit(
        {"-a", "-k", "3", "-s", "2", "-e", "1e-6", "-mi", "2000", "-qo", dir.file("qa"), "-fo", dir.file("fa"), g});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(fast.status, 0) << fast.err;
    const std::vector<double> p = table_lle(plain.out);
    const std::vector<double> a = table_lle(fast.out);
    ASSERT_GT(p.size(), 2u);
    ASSERT_GT(a.size(), 2u);
    const double target = p.back();
    // At least as high within 1e-9 relative, and the first line that gets
    // there costs fewer evaluations of the iteration: three per line.
    EXPECT_GE(a.back(), target - 1e-9 * std::fabs(target));
    // This loop needs no end test, since the last plain value is the target itself and stops it.
    // The accelerated run might end lower, so its loop checks the size and the assertion after it
    // catches a run that never got there.
    std::size_t plain_lines = 0;
    while (p[plain_lines] < target - 1e-3)
        ++plain_lines;
    std::size_t fast_lines = 0;
    while (fast_lines < a.size() && a[fast_lines] < target - 1e-3)
        ++fast_lines;
    ASSERT_LT(fast_lines, a.size());
    // With 20 accelerated lines before the target, the cost is 60 evaluations, and the plain run
    // must have needed more than 60 lines.
    EXPECT_LT(3 * fast_lines, plain_lines) << "plain " << plain_lines << " maps, accelerated " << 3 * fast_lines;

    // The same optimum: Q agrees with the plain fit's, and both are near the
    // simulated Q.
    matrix qp;
    matrix qa;
    qp.read(dir.file("qp").c_str());
    qa.read(dir.file("qa").c_str());
    // Fits may number their components differently, so columns are paired first: same[0] equal to
    // 2 means that column 0 of the plain Q is compared with column 2 of the accelerated one. perm
    // does the same for the simulated Q.
    const std::vector<std::size_t> same = sim::match_components(qp, qa);
    const std::vector<std::size_t> perm = sim::match_components(data.q, qa);
    double apart = 0;
    double error = 0;
    for (std::size_t i = 0; i < qa.get_height(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
        {
            apart = std::fmax(apart, std::fabs(qa(i, same[k]) - qp(i, k)));
            error += std::fabs(qa(i, perm[k]) - data.q(i, k));
        }
    // The two fits must agree in their worst cell, while the distance to the simulated Q is only a
    // mean over all cells with a wide limit, because an estimate from finite data does not recover
    // the truth exactly.
    EXPECT_LT(apart, 1e-3);
    EXPECT_LT(error / static_cast<double>(qa.get_length()), 0.1);
}
