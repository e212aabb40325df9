// The one stopping rule of every Q/F run and the loop that applies it: the
// designed absolute test, the front's relative one, the caps, the time limit
// and a cancellation, each with the end it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "qf/iteration_loop.hpp"
#include "qf/stopping_rule.hpp"

namespace
{
    typedef tarn::basic_stopping_rule<double> rule_type;
    typedef tarn::basic_iteration_loop<double> loop_type;
    // Given as the epsilon, this turns the convergence test off: the row without an epsilon runs
    // through four equal values up to its cap.
    const double none = std::numeric_limits<double>::quiet_NaN();

    /// Runs the loop over a table of log-likelihoods (past its end the fit
    /// keeps gaining), cancelling once cancel_after iterations were made.
    tarn::basic_fit_outcome<double> run_table(const rule_type& rule, const std::vector<double>& lles,
                                              std::size_t cancel_after, std::size_t& shown)
    {
        // Number of the iteration about to run, so next - 1 iterations are complete. With
        // cancel_after = 2, the cancel callback turns true once the second value has been handed
        // out.
        std::size_t next = 1;
        tarn::basic_run_watch<double> watch;
        watch.cancelled = [&]() { return next - 1 >= cancel_after; };
        // Counts progress calls in the caller's variable, which must start at 0. The tables expect
        // one call per iteration and none for the starting value.
        watch.progress = [&](std::size_t, double, double) { ++shown; };
        return loop_type::run(
            rule, 1, false, loop_type::clock_type::now(), -1000.0,
            [&]() { return next < lles.size() + 1 ? lles[next++ - 1] : -1.0 * double(next++); },
            [](double, std::size_t) {}, [](bool passed) { return passed; }, &watch);
    }
}

TEST(StoppingRule, EachRuleStopsForEachReasonAndSaysWhich)
{
    struct stop_case
    {
        const char* name;
        rule_type rule;
        std::vector<double> lles;
        std::size_t cancel_after;
        tarn::fit_end end;
        std::size_t iterations;
    };
    // Lies above every iteration cap in the table, so rows using it end for another reason first.
    const std::size_t never = 1000;
    // Relative tolerance 1e-6 of |lle| = 1000: a gain of at most 1e-3 stops;
    // the absolute epsilon 1e-3 stops the same gains here.
    const rule_type relative = rule_type::relative(1e-6, 100, 0);
    const rule_type absolute = rule_type::absolute(1e-3, 100, none);
    // In the first row the gains are 100, 100 and 0.0005. The last is below both 1e-6 * 800 =
    // 0.0008 and the absolute 0.001, so the run ends after iteration 3. A fall from -900 to -905
    // does not count as convergence, and a gain equal to epsilon does. When the cap and a
    // cancellation meet in the same iteration, the cancellation is reported.
    const std::vector<stop_case> cases = {
        {"relative converges", relative, {-900, -800, -799.9995}, never, tarn::fit_end::converged, 3},
        {"relative: a loss goes on", relative, {-900, -905, -904.9995}, never, tarn::fit_end::converged, 3},
        {"relative: a gain above the tolerance goes on", relative, {-900, -899.99, -899.9899995}, never,
         tarn::fit_end::converged, 3},
        {"absolute converges", absolute, {-900, -800, -799.9995}, never, tarn::fit_end::converged, 3},
        {"absolute: a loss goes on", absolute, {-900, -905, -904.9995}, never, tarn::fit_end::converged, 3},
        {"absolute: a gain of exactly epsilon stops", rule_type::absolute(0.5, 100, none), {-900, -899, -898.5}, never,
         tarn::fit_end::converged, 3},
        {"absolute: no epsilon never converges", rule_type::absolute(none, 4, none), {-900, -900, -900, -900},
         never, tarn::fit_end::iteration_cap, 4},
        {"cap", rule_type::relative(1e-6, 2, 0), {-900, -800, -700, -600}, never, tarn::fit_end::iteration_cap, 2},
        {"cap of zero", rule_type::relative(1e-6, 0, 0), {-900}, never, tarn::fit_end::iteration_cap, 0},
        {"interrupt", relative, {-900, -800, -700, -600, -500}, 2, tarn::fit_end::interrupted, 2},
        {"interrupt in the last capped iteration", rule_type::relative(1e-6, 2, 0), {-900, -800, -700}, 2,
         tarn::fit_end::interrupted, 2},
    };
    for (const stop_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::size_t shown = 0;
        const tarn::basic_fit_outcome<double> outcome = run_table(c.rule, c.lles, c.cancel_after, shown);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.iterations, c.iterations);
        EXPECT_EQ(shown, c.iterations);
        // With a cap of zero no iteration runs, so the outcome keeps the starting value of -1000.
        const double last = c.iterations == 0 ? -1000.0 : c.lles[c.iterations - 1];
        EXPECT_EQ(outcome.lle, last);
    }
}

TEST(StoppingRule, TheTimeLimitAndACancelledIteration)
{
    // A limit of 1e-9 seconds is used up almost at once. How many iterations fit in depends on the
    // clock, so only the reason for the end is checked.
    std::size_t shown = 0;
    EXPECT_EQ(run_table(rule_type::relative(1e-6, 100, 1e-9), {-900, -800}, 1000, shown).end,
              tarn::fit_end::time_limit);
    // An iteration that throws run_cancelled is no table line: the outcome
    // is the last completed one's.
    tarn::basic_run_watch<double> watch;
    // Calls 1 and 2 return -900 and -800, and the third throws. The outcome must therefore show
    // two iterations and -800. The watch has no callbacks set, so the interruption can come only
    // from the exception.
    std::size_t calls = 0;
    const tarn::basic_fit_outcome<double> outcome = loop_type::run(
        rule_type::relative(1e-6, 100, 0), 1, false, loop_type::clock_type::now(), -1000.0,
        [&]() -> double {
            if (++calls == 3)
                throw tarn::run_cancelled();
            return -1000.0 + 100.0 * double(calls);
        },
        [](double, std::size_t) {}, [](bool passed) { return passed; }, &watch);
    EXPECT_EQ(outcome.end, tarn::fit_end::interrupted);
    EXPECT_EQ(outcome.iterations, 2u);
    EXPECT_EQ(outcome.lle, -800.0);
}

TEST(StoppingRule, EveryLineIsCheckedLineZeroIncluded)
{
    std::vector<std::size_t> checked;
    loop_type::run(
        rule_type::absolute(none, 3, none), 1, false, loop_type::clock_type::now(), -10.0, []() { return -5.0; },
        [&](double, std::size_t iteration) { checked.push_back(iteration); }, [](bool passed) { return passed; });
    EXPECT_EQ(checked, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Each end has a short word and a sentence for readers. In the sentences, every end except
// converged must say plainly that the fit did NOT converge.
TEST(StoppingRule, WordsAndSentences)
{
    struct word_case
    {
        tarn::fit_end end;
        const char* word;
        const char* sentence;
    };
    const word_case cases[] = {
        {tarn::fit_end::converged, "converged", "converged"},
        {tarn::fit_end::iteration_cap, "iteration_cap", "NOT converged: stopped at the iteration cap"},
        {tarn::fit_end::time_limit, "time_limit", "NOT converged: stopped at the time limit"},
        {tarn::fit_end::interrupted, "interrupted", "NOT converged: interrupted"},
    };
    for (const word_case& c : cases)
    {
        // Compares the characters, since plain equality on const char* would compare addresses.
        EXPECT_STREQ(rule_type::word(c.end), c.word);
        EXPECT_STREQ(rule_type::describe(c.end), c.sentence);
    }
    // A time limit of 0 means no limit and is left out of the text, while 60 adds ", 60 s" after
    // the iteration cap.
    EXPECT_EQ(rule_type::relative(1e-10, 2000, 0).describe(),
              "converged when an iteration gains at most 1e-10 |log-likelihood|; at most 2000 iterations");
    EXPECT_EQ(rule_type::relative(1e-10, 2000, 60).describe(),
              "converged when an iteration gains at most 1e-10 |log-likelihood|; at most 2000 iterations, 60 s");
}
