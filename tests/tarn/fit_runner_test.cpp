// The front's fits on the engine's run, from the inside: known answers on
// simulated data, both methods, starts and warm starts that do not depend
// on the fits before them, and a Ctrl-C anywhere in a fit or its start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "qf/local_plan.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/progress.hpp"

namespace
{
    /// The front's settings from its options (without the command word).
    tarn::fit_settings make_settings(std::vector<std::string> words)
    {
        words.insert(words.begin(), "tarn");
        std::vector<const char*> argv;
        for (const std::string& word : words)
            argv.push_back(word.c_str());
        tarn::gnu_args args(static_cast<int>(argv.size()), argv.data());
        return tarn::fit_settings(args, true);
    }

    /// A runner of its own plan, for the tests.
    struct fit
    {
        tarn::basic_local_plan<double> plan;
        tarn::basic_fit_runner<double> runner;

        fit(const tarn::fit_settings& settings, const tarn::basic_genotype_matrix<double>& g, std::size_t k)
            : plan(g.get_width())
            , runner(settings, g, k, plan)
        {
        }
    };
}

TEST(TarnFitRunner, SimulatedDataGiveBackTheirSharesAndTwoMethodsAgree)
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
    for (const char* method : {"actfit", "lemfit"})
    {
        SCOPED_TRACE(method);
        fit one(make_settings({"-m", method, "-t", "2", "-e", "1e-12", "-mi", "200"}), g, 2);
        one.runner.draw_start(1);
        tarn::interrupt interrupt;
        tarn::progress progress(false);
        const tarn::basic_fit_outcome<double> outcome = one.runner.run(interrupt, progress, "test");
        EXPECT_EQ(outcome.end, tarn::fit_end::converged);
        EXPECT_GT(outcome.iterations, 1u);
        EXPECT_TRUE(std::isfinite(outcome.lle));
        const tarn::matrix& q = one.runner.get_q();
        const std::size_t first = q(0, 0) > 0.5 ? 0 : 1;
        // With 20 individuals a source, the fitted sources lie a little
        // beyond the sampled ones, so the unmixed shares are near, not at, 1.
        for (std::size_t i = 0; i < n; ++i)
        {
            const double expected = i < 20 ? 0.95 : (i < 40 ? 0.05 : 0.5);
            EXPECT_NEAR(q(i, first), expected, 0.06) << i;
        }
        q_methods[std::string(method) == "actfit" ? 0 : 1] = q;
    }
    for (std::size_t c = 0; c < q_methods[0].get_length(); ++c)
        EXPECT_NEAR(q_methods[0][c], q_methods[1][c], 1e-4);
}

TEST(TarnFitRunner, AStartDoesNotDependOnTheFitsBeforeIt)
{
    tarn::basic_matrix<char> codes(7, 9);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "0122103"[c % 7];
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    const tarn::fit_settings settings = make_settings({"-t", "1"});
    fit first(settings, g, 3);
    first.runner.draw_start(5);
    const tarn::matrix f = first.runner.get_f();
    fit other(settings, g, 2);
    other.runner.draw_start(8);
    first.runner.draw_start(8);
    fit again(settings, g, 3);
    again.runner.draw_start(5);
    EXPECT_EQ(again.runner.get_f().str(), f.str());
    first.runner.draw_start(5);
    EXPECT_EQ(first.runner.get_f().str(), f.str());
}

TEST(TarnFitRunner, AWarmStartDoesNotDependOnTheCyclesBeforeIt)
{
    // Cross-validation refits every fold from the kept fit with one adapter;
    // what the accelerator learnt on the fits before must not change a fold.
    tarn::basic_matrix<char> codes(12, 40);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "01221020110"[(c * 7 + c / 13) % 11];
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    tarn::interrupt interrupt;
    tarn::progress progress(false);
    fit used(make_settings({"-t", "1", "-mi", "6"}), g, 2);
    used.runner.draw_start(3);
    const tarn::matrix q = used.runner.get_q();
    const tarn::matrix f = used.runner.get_f();
    used.runner.run(interrupt, progress, "first");
    const tarn::fit_settings four = make_settings({"-t", "1", "-mi", "4", "-e", "0"});
    fit again(four, g, 2);
    again.runner.set_point(q, f);
    fit fresh(four, g, 2);
    fresh.runner.set_point(q, f);
    used.runner.set_point(q, f);
    // The same runner, after a fit of its own, as a fresh one.
    const tarn::basic_fit_outcome<double> a = again.runner.run(interrupt, progress, "a");
    const tarn::basic_fit_outcome<double> b = fresh.runner.run(interrupt, progress, "b");
    EXPECT_EQ(a.lle, b.lle);
    EXPECT_EQ(again.runner.get_q().str(), fresh.runner.get_q().str());
    fit reused(four, g, 2);
    reused.runner.set_point(q, f);
    reused.runner.run(interrupt, progress, "c");
    reused.runner.set_point(q, f);
    const tarn::basic_fit_outcome<double> c = reused.runner.run(interrupt, progress, "d");
    EXPECT_EQ(c.lle, b.lle);
    EXPECT_EQ(reused.runner.get_q().str(), fresh.runner.get_q().str());
}

namespace
{
    /// A Ctrl-C that comes the trip-th time it is asked, counting the
    /// questions; for one thread.
    struct counted_interrupt
    {
        std::size_t trip;
        mutable std::size_t asked = 0;

        explicit counted_interrupt(std::size_t trip_at)
            : trip(trip_at)
        {
        }

        bool is_requested() const { return ++asked >= trip; }
    };

    tarn::basic_discrete_genotype_matrix<double> small_calls()
    {
        tarn::basic_matrix<char> codes(12, 40);
        for (std::size_t c = 0; c < codes.get_length(); ++c)
            codes[c] = "01221020110"[(c * 7 + c / 13) % 11];
        return tarn::basic_discrete_genotype_matrix<double>(codes);
    }
}

TEST(TarnFitRunner, ACtrlCAnywhereInAFitKeepsTheLastTableLinesPoint)
{
    // Every place a fit asks whether to stop (between iterations, between
    // the items of a sweep and of a log-likelihood pass) is tried in turn;
    // the point kept must be, bit for bit, that of a fit capped at the
    // iterations completed.
    const tarn::basic_discrete_genotype_matrix<double> g = small_calls();
    tarn::progress progress(false);
    for (const char* acceleration : {"--no-accelerate", "--quiet"})
    {
        SCOPED_TRACE(acceleration);
        const std::vector<std::string> options{"-t", "1", "-e", "0", acceleration};
        std::vector<std::string> capped_at_four = options;
        capped_at_four.insert(capped_at_four.end(), {"-mi", "4"});
        fit whole(make_settings(capped_at_four), g, 2);
        whole.runner.draw_start(3);
        const counted_interrupt never(std::size_t(-1));
        EXPECT_EQ(whole.runner.run(never, progress, "whole").iterations, 4u);
        const std::size_t questions = never.asked;
        ASSERT_GT(questions, 8u);
        for (std::size_t trip = 1; trip <= questions; ++trip)
        {
            SCOPED_TRACE(trip);
            fit cut(make_settings(capped_at_four), g, 2);
            cut.runner.draw_start(3);
            const counted_interrupt interrupt(trip);
            const tarn::basic_fit_outcome<double> outcome = cut.runner.run(interrupt, progress, "cut");
            EXPECT_EQ(outcome.end, tarn::fit_end::interrupted);
            std::vector<std::string> capped = options;
            capped.insert(capped.end(), {"-mi", std::to_string(outcome.iterations)});
            fit reference(make_settings(capped), g, 2);
            reference.runner.draw_start(3);
            const tarn::basic_fit_outcome<double> expected = reference.runner.run(never, progress, "reference");
            EXPECT_EQ(outcome.lle, expected.lle);
            EXPECT_EQ(cut.runner.get_q().str(), reference.runner.get_q().str());
            EXPECT_EQ(cut.runner.get_f().str(), reference.runner.get_f().str());
        }
    }
}

TEST(TarnFitRunner, ACtrlCDuringTheSvdStartLeavesTheRandomStartOfItsSeed)
{
    const tarn::basic_discrete_genotype_matrix<double> g = small_calls();
    fit random_start(make_settings({"-t", "1", "--init", "random"}), g, 2);
    random_start.runner.draw_start(7);
    fit svd_start(make_settings({"-t", "1", "--init", "svd"}), g, 2);
    svd_start.runner.draw_start(7);
    ASSERT_NE(svd_start.runner.get_q().str(), random_start.runner.get_q().str());

    const counted_interrupt never(std::size_t(-1));
    fit watched(make_settings({"-t", "1", "--init", "svd"}), g, 2);
    watched.runner.draw_start(7, never);
    EXPECT_EQ(watched.runner.get_q().str(), svd_start.runner.get_q().str());
    EXPECT_EQ(watched.runner.get_f().str(), svd_start.runner.get_f().str());
    const std::size_t questions = never.asked;
    ASSERT_GT(questions, 2u);
    // Cut short anywhere, the start is the random one, whole.
    for (std::size_t trip = 1; trip <= questions; ++trip)
    {
        SCOPED_TRACE(trip);
        fit cut(make_settings({"-t", "1", "--init", "svd"}), g, 2);
        cut.runner.draw_start(7, counted_interrupt(trip));
        EXPECT_EQ(cut.runner.get_q().str(), random_start.runner.get_q().str());
        EXPECT_EQ(cut.runner.get_f().str(), random_start.runner.get_f().str());
    }
}
