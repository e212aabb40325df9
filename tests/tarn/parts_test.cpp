// tarn's parts from the inside: K lists, the CPU budget, the stopping rule,
// cross-validation's held-out cells and deviance, marker matching, the
// plain matrix layout, and the adapter's fits against known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/call_rules.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/cpu_budget.hpp"
#include "tarn/cross_validation.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/fit_loop.hpp"
#include "tarn/k_values.hpp"
#include "tarn/marker_matching.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/qf_adapter.hpp"

namespace
{
    using tarn::test::temp_dir;

    tarn::marker make_marker(const std::string& id, const std::string& counted, const std::string& other)
    {
        tarn::marker m;
        m.id = id;
        m.chromosome = "1";
        m.position = "100";
        m.allele = counted;
        m.other_allele = other;
        return m;
    }
}

TEST(TarnKValues, ValuesListsAndRanges)
{
    struct k_case
    {
        std::string text;
        std::vector<std::size_t> values;
    };
    const std::vector<k_case> cases = {
        {"3", {3}}, {"2,4,6", {2, 4, 6}}, {"2-5", {2, 3, 4, 5}}, {"1,3-4,2", {1, 3, 4, 2}},
        {"5,2-5", {5, 2, 3, 4}}, {"1000", {1000}}, {"4-4", {4}},
    };
    for (const k_case& c : cases)
    {
        std::vector<std::size_t> values;
        tarn::k_values::parse(c.text, values);
        EXPECT_EQ(values, c.values) << c.text;
    }
    for (const char* bad : {"", "0", "1001", "3-2", "x", "2,", ",2", "2--3", "-2", "2-", "+3", "99999", "2 3"})
    {
        std::vector<std::size_t> values;
        EXPECT_THROW(tarn::k_values::parse(bad, values), tarn::error) << bad;
    }
}

TEST(TarnCpuBudget, AffinityCutDownToTheQuota)
{
    EXPECT_EQ(tarn::cpu_budget::combine(8, 0), 8u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 2), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 1.5), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 0.2), 1u);
    EXPECT_EQ(tarn::cpu_budget::combine(2, 16), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(0, 0), 1u);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("max 100000"), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("200000 100000"), 2);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("150000 100000\n"), 1.5);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max(""), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("x 100000"), 0);
    EXPECT_GE(tarn::cpu_budget::detect(), 1u);
}

TEST(TarnCpuBudget, TheTightestQuotaOnTheWayToTheRoot)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("v2/a/b"));
    dir.write("v2/a/cpu.max", "300000 100000\n");
    dir.write("v2/a/b/cpu.max", "max 100000\n");
    dir.write("v2/cpu.max", "max 100000\n");
    dir.write("v2list", "0::/a/b\n");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("v2list"), dir.file("v2")), 3);

    std::filesystem::create_directories(dir.file("v1/cpu,cpuacct/job"));
    dir.write("v1/cpu,cpuacct/job/cpu.cfs_quota_us", "50000\n");
    dir.write("v1/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    dir.write("v1list", "4:memory:/job\n3:cpu,cpuacct:/job\n");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("v1list"), dir.file("v1")), 0.5);

    dir.write("nolist", "");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("nolist"), dir.file("v1")), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("missing"), dir.file("v1")), 0);
}

TEST(TarnColumnCollector, PacksTheColumnsGivenWhateverWidthWasExpected)
{
    // Five individuals (a byte and a spare), columns as a reader streams them.
    const std::vector<std::string> columns = {"01232", "22100", "30201", "11113"};
    tarn::basic_matrix<char> codes(5, columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < 5; ++i)
            codes(i, j) = columns[j][i];
    const std::string expected = tarn::packed_genotypes::from_codes(codes).str();
    // Unknown, exact, more than given (a marker left out), fewer than given.
    for (const std::size_t expected_width : {0, 4, 6, 2})
    {
        tarn::basic_column_collector<double> collector(5, expected_width);
        for (const std::string& column : columns)
            collector.add_calls(std::vector<char>(column.begin(), column.end()));
        const auto g = collector.finish_calls();
        EXPECT_EQ(g->as_dgm()->get_packed().str(), expected) << expected_width;
    }
    EXPECT_FALSE(tarn::basic_call_rules<double>::has_call({'3', '3', '9'}));
    EXPECT_TRUE(tarn::basic_call_rules<double>::has_call({'3', '0'}));
    std::vector<double> likelihoods = {0, 1, 0.5, 0, 1, 0.5, 0, 1, 0.5};
    EXPECT_EQ(tarn::basic_call_rules<double>::mend_zero_calls(likelihoods, 3), 1u);
    EXPECT_EQ(likelihoods, (std::vector<double>{1, 1, 0.5, 1, 1, 0.5, 1, 1, 0.5}));
    EXPECT_FALSE(tarn::basic_call_rules<double>::has_information(likelihoods, 3));
    likelihoods[8] = 0.25;
    EXPECT_TRUE(tarn::basic_call_rules<double>::has_information(likelihoods, 3));
}

TEST(TarnFitLoop, StopsForEachReasonAndSaysWhich)
{
    typedef tarn::basic_fit_loop<double> loop;
    struct stop_case
    {
        const char* name;
        std::vector<double> lles;
        std::size_t cap;
        std::size_t interrupt_after;
        tarn::fit_end end;
        std::size_t iterations;
    };
    const std::size_t never = 1000;
    // Relative tolerance 1e-6 of |lle| = 1000: a gain of at most 1e-3 stops.
    const std::vector<stop_case> cases = {
        {"converges", {-900, -800, -799.9995}, 100, never, tarn::fit_end::converged, 3},
        {"a loss goes on", {-900, -905, -904.9995}, 100, never, tarn::fit_end::converged, 3},
        {"a gain above the tolerance goes on", {-900, -899.99, -899.9899995}, 100, never, tarn::fit_end::converged, 3},
        {"cap", {-900, -800, -700, -600}, 2, never, tarn::fit_end::iteration_cap, 2},
        {"cap of zero", {-900}, 0, never, tarn::fit_end::iteration_cap, 0},
        {"interrupt", {-900, -800, -700, -600, -500}, 100, 2, tarn::fit_end::interrupted, 2},
        {"interrupt in the last capped iteration", {-900, -800, -700}, 2, 2, tarn::fit_end::interrupted, 2},
    };
    for (const stop_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tarn::basic_fit_limits<double> limits;
        limits.tolerance = 1e-6;
        limits.max_iterations = c.cap;
        std::size_t next = 1;
        std::size_t shown = 0;
        const tarn::basic_fit_outcome<double> outcome = loop::run(
            limits, -1000.0,
            [&]() {
                // Past the table's end the fit keeps gaining.
                return next < c.lles.size() + 1 ? c.lles[next++ - 1] : -1.0 * double(next++);
            },
            [&]() { return next - 1 >= c.interrupt_after; }, [&](std::size_t, double, double) { ++shown; });
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.iterations, c.iterations);
        EXPECT_EQ(shown, c.iterations);
    }
    tarn::basic_fit_limits<double> limits;
    limits.max_seconds = 1e-9;
    EXPECT_EQ(loop::run(limits, -1.0, []() { return -0.5; }, []() { return false; }, [](std::size_t, double, double) {})
                  .end,
              tarn::fit_end::time_limit);
    EXPECT_THROW(loop::run(tarn::basic_fit_limits<double>(), -1.0, []() { return std::nan(""); },
                           []() { return false; }, [](std::size_t, double, double) {}),
                 tarn::error);
    EXPECT_STREQ(loop::describe(tarn::fit_end::converged), "converged");
    EXPECT_STREQ(loop::describe(tarn::fit_end::iteration_cap), "NOT converged: stopped at the iteration cap");
}

TEST(TarnCrossValidation, HeldOutCellsComeBackAndFoldsCoverEveryCellOnce)
{
    typedef tarn::basic_cross_validation<double> cv;
    tarn::basic_matrix<char> codes(13, 37);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "01233210122"[c % 11];
    const tarn::packed_genotypes original = tarn::packed_genotypes::from_codes(codes);
    tarn::packed_genotypes g = original;
    std::vector<std::size_t> seen(codes.get_length(), 0);
    for (std::size_t fold = 0; fold < 4; ++fold)
    {
        std::vector<std::uint8_t> kept;
        cv::hold_out(g, 9, 4, fold, kept);
        std::size_t held = 0;
        for (std::size_t j = 0; j < 37; ++j)
            for (std::size_t i = 0; i < 13; ++i)
                if (cv::fold_of(9, j * 13 + i, 4) == fold)
                {
                    EXPECT_EQ(g.get(i, j), '3');
                    ++seen[j * 13 + i];
                    ++held;
                }
                else
                    EXPECT_EQ(g.get(i, j), original.get(i, j));
        EXPECT_GT(held, 13u * 37u / 8u);
        EXPECT_EQ(kept.size(), (held + 3) / 4);
        cv::restore(g, 9, 4, fold, kept);
        EXPECT_EQ(g.str(), original.str());
    }
    for (const std::size_t count : seen)
        EXPECT_EQ(count, 1u);
}

TEST(TarnCrossValidation, DevianceByHand)
{
    typedef tarn::basic_cross_validation<double> cv;
    // n = 0: 2 log(2 / (2 - mu)); n = 2: 2 log(2 / mu); n = 1: log(1/mu) + log(1/(2-mu)).
    EXPECT_NEAR(cv::deviance(0, 0.5), 2 * std::log(2 / 1.5), 1e-15);
    EXPECT_NEAR(cv::deviance(2, 0.5), 2 * std::log(4.0), 1e-15);
    EXPECT_NEAR(cv::deviance(1, 0.5), std::log(2.0) + std::log(1 / 1.5), 1e-15);
    EXPECT_EQ(cv::deviance(1, 1), 0);
    EXPECT_EQ(cv::deviance(2, 2), 0);

    // One individual, one marker, K = 1: the only held-out call scores
    // against 2 q f.
    tarn::basic_matrix<char> codes(1, 1);
    codes[0] = '2';
    tarn::packed_genotypes g = tarn::packed_genotypes::from_codes(codes);
    std::vector<std::uint8_t> kept;
    cv::hold_out(g, 1, 2, cv::fold_of(1, 0, 2), kept);
    tarn::matrix q(1, 1);
    tarn::matrix f(1, 1);
    q[0] = 1;
    f[0] = 0.25;
    double total = 0;
    std::size_t cells = 0;
    cv::score(g, 1, 2, cv::fold_of(1, 0, 2), kept, q, f, total, cells);
    EXPECT_EQ(cells, 1u);
    EXPECT_NEAR(total, 2 * std::log(2 / 0.5), 1e-15);
}

TEST(TarnMarkerMatching, FlipsLeavesOutAndKeepsTheFitsOrder)
{
    const std::vector<tarn::marker> reference = {
        make_marker("a", "A", "G"), make_marker("b", "C", "T"), make_marker("c", "G", "T"),
        make_marker("d", "A", "C"), make_marker(".", "A", "C"), make_marker("7", ".", "."),
    };
    std::vector<tarn::marker> input = {
        make_marker("d", "A", "C"),   // same
        make_marker("x", "A", "G"),   // not in the fit
        make_marker("b", "T", "C"),   // flipped
        make_marker("c", "G", "A"),   // other alleles
        make_marker("a", "A", "G"),   // same
        make_marker("a", "A", "G"),   // repeated
        make_marker(".", "C", "A"),   // by place 1:100, flipped
        make_marker("7", ".", "."),   // alleles named on neither side
        make_marker("a", ".", "."),   // alleles named on one side only
    };
    const tarn::marker_matching matching(reference, input);
    ASSERT_EQ(matching.pairs.size(), 5u);
    const std::size_t inputs[] = {4, 2, 0, 6, 7};
    const std::size_t refs[] = {0, 1, 3, 4, 5};
    const bool flips[] = {false, true, false, true, false};
    for (std::size_t c = 0; c < 5; ++c)
    {
        EXPECT_EQ(matching.pairs[c].input, inputs[c]);
        EXPECT_EQ(matching.pairs[c].reference, refs[c]);
        EXPECT_EQ(matching.pairs[c].flipped, flips[c]);
    }
    EXPECT_EQ(matching.flipped, 2u);
    EXPECT_EQ(matching.not_in_reference, 1u);
    EXPECT_EQ(matching.allele_mismatch, 2u);
    EXPECT_EQ(matching.repeated, 1u);
    EXPECT_EQ(matching.reference_missing, 1u);
}

TEST(TarnPlainMatrix, WritesSixDecimalsAndReadsThemBack)
{
    tarn::matrix f(2, 3);
    const double values[] = {0.1, 0.25, 1e-6, 0.999999, 0.5, 1.0 / 3};
    for (std::size_t c = 0; c < 6; ++c)
        f[c] = values[c];
    std::ostringstream out;
    tarn::plain_matrix::write(f, true, out);
    EXPECT_EQ(out.str(), "0.100000 0.999999\n0.250000 0.500000\n0.000001 0.333333\n");
    temp_dir dir;
    const tarn::matrix back = tarn::plain_matrix::read(dir.write("p", out.str()), "P");
    ASSERT_EQ(back.get_height(), 3u);
    ASSERT_EQ(back.get_width(), 2u);
    EXPECT_EQ(back(2, 1), 0.333333);
    for (const char* bad : {"", "0.5 x\n", "0.5 0.5\n0.5\n", "-0.1\n", "nan\n", "0.5e\n"})
        EXPECT_THROW(tarn::plain_matrix::read(dir.write("bad", bad), "P"), tarn::error) << bad;
}

TEST(TarnQfAdapter, SimulatedDataGiveBackTheirSharesAndTwoMethodsAgree)
{
    // Two unmixed populations at known frequencies and a half-and-half
    // group: the fitted shares of the mixed individuals are near 1/2.
    const std::size_t n = 60;
    const std::size_t width = 2000;
    tarn::basic_matrix<char> codes(n, width);
    std::uint64_t state = 42;
    const auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    for (std::size_t j = 0; j < width; ++j)
    {
        const double f1 = 0.1 + 0.8 * uniform();
        const double f2 = 0.1 + 0.8 * uniform();
        for (std::size_t i = 0; i < n; ++i)
        {
            const double p = i < 20 ? f1 : (i < 40 ? f2 : 0.5 * (f1 + f2));
            codes(i, j) = static_cast<char>('0' + (uniform() < p) + (uniform() < p));
        }
    }
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    tarn::matrix q_methods[2];
    for (const tarn::fit_method method : {tarn::fit_method::actfit, tarn::fit_method::lemfit})
    {
        tarn::basic_qf_adapter<double> adapter(g, 2, method, 2, true);
        adapter.draw_start(1);
        double lle = adapter.compute_lle();
        for (int iteration = 0; iteration < 200; ++iteration)
        {
            const double next = adapter.iterate();
            EXPECT_GE(next, lle - 1e-6 * std::fabs(lle));
            if (next - lle < 1e-12 * std::fabs(lle))
                break;
            lle = next;
        }
        const tarn::matrix& q = adapter.get_q();
        const std::size_t first = q(0, 0) > 0.5 ? 0 : 1;
        // With 20 individuals a source, the fitted sources lie a little
        // beyond the sampled ones, so the unmixed shares are near, not at, 1.
        for (std::size_t i = 0; i < n; ++i)
        {
            const double expected = i < 20 ? 0.95 : (i < 40 ? 0.05 : 0.5);
            EXPECT_NEAR(q(i, first), expected, 0.06) << i;
        }
        q_methods[method == tarn::fit_method::actfit ? 0 : 1] = q;
    }
    for (std::size_t c = 0; c < q_methods[0].get_length(); ++c)
        EXPECT_NEAR(q_methods[0][c], q_methods[1][c], 1e-4);
}

TEST(TarnQfAdapter, AStartDoesNotDependOnTheFitsBeforeIt)
{
    tarn::basic_matrix<char> codes(7, 9);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "0122103"[c % 7];
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    tarn::basic_qf_adapter<double> first(g, 3, tarn::fit_method::actfit, 1, true);
    first.draw_start(5);
    const tarn::matrix f = first.get_f();
    tarn::basic_qf_adapter<double> other(g, 2, tarn::fit_method::actfit, 1, true);
    other.draw_start(8);
    tarn::basic_qf_adapter<double> again(g, 3, tarn::fit_method::actfit, 1, true);
    again.draw_start(5);
    EXPECT_EQ(again.get_f().str(), f.str());
}

TEST(TarnQfAdapter, AWarmStartDoesNotDependOnTheCyclesBeforeIt)
{
    // Cross-validation refits every fold from the kept fit with one adapter;
    // what the accelerator learnt on the fits before must not change a fold.
    tarn::basic_matrix<char> codes(12, 40);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "01221020110"[(c * 7 + c / 13) % 11];
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    tarn::basic_qf_adapter<double> used(g, 2, tarn::fit_method::actfit, 1, true);
    used.draw_start(3);
    const tarn::matrix q = used.get_q();
    const tarn::matrix f = used.get_f();
    for (int i = 0; i < 6; ++i)
        used.iterate();
    used.set_point(q, f);
    tarn::basic_qf_adapter<double> fresh(g, 2, tarn::fit_method::actfit, 1, true);
    fresh.set_point(q, f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(used.iterate(), fresh.iterate()) << "cycle " << i;
    EXPECT_EQ(used.get_q().str(), fresh.get_q().str());
}
