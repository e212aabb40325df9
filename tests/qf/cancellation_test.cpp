// A run watched for a Ctrl-C leaves its long passes part way: the SVD start
// and the log-likelihood give up their items not yet started and throw
// run_cancelled, and a watch that never fires changes no bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "qf/local_plan.hpp"
#include "qf/stopping_rule.hpp"
#include "qf/svd_start.hpp"
#include "qf/workspace.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"
#include "tarn/thread_team.hpp"

namespace
{
    // The plan is the second template argument of the start, so both typedefs have to name the
    // same scalar type.
    typedef tarn::basic_local_plan<double> local_plan;
    typedef tarn::basic_svd_start<double, local_plan> svd_start;

    tarn::char_matrix random_calls(std::size_t individuals, std::size_t markers)
    {
        // The constant seed gives the same codes on each run, so the bit comparisons below always
        // work on the same data.
        std::mt19937 rng(11);
        tarn::char_matrix codes(individuals, markers);
        // The literal holds seven characters, so the remainder 0 to 6 never reaches its
        // terminating zero. Codes 0, 1 and 2 stand twice and 3 once, so about one cell in seven is
        // a 3.
        for (std::size_t c = 0; c < codes.get_length(); ++c)
            codes[c] = "0120123"[rng() % 7];
        return codes;
    }

    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ here although ==
    // calls them equal.
    std::uint64_t bits(double x)
    {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }

    /// A Ctrl-C at the trip-th question, asked from any thread.
    struct counted_cancel
    {
        // Atomic because team threads may ask at the same time. It also makes the struct
        // uncopyable, which keeps the this pointer captured by check valid.
        std::atomic<std::size_t> asked{0};
        std::function<bool()> check;

        // The answer stays true from the trip-th question on, so threads asking later are told to
        // stop as well. A trip of 1 fires at the first question.
        explicit counted_cancel(std::size_t trip)
            : check([this, trip]() { return ++asked >= trip; })
        {
        }
    };
}

TEST(Cancellation, TheSvdStartStopsSoonAfterTheCtrlC)
{
    const tarn::packed_genotypes packed = tarn::packed_genotypes::from_codes(random_calls(530, 700));
    local_plan plan(packed.get_width());
    const tarn::thread_team team(3);
    tarn::matrix q_plain, f_plain;
    svd_start(packed, team, plan).compute_start(3, 1e-6, 1 - 1e-6, 9, q_plain, f_plain);

    // The largest std::size_t is out of reach for the counter, so this watch is asked but never
    // fires.
    counted_cancel never(std::size_t(-1));
    tarn::matrix q, f;
    svd_start watched(packed, team, plan);
    watched.watch(&never.check);
    watched.compute_start(3, 1e-6, 1 - 1e-6, 9, q, f);
    for (std::size_t n = 0; n < q.get_length(); ++n)
        ASSERT_EQ(bits(q[n]), bits(q_plain[n])) << "Q cell " << n;
    for (std::size_t n = 0; n < f.get_length(); ++n)
        ASSERT_EQ(bits(f[n]), bits(f_plain[n])) << "F cell " << n;
    const std::size_t questions = never.asked;
    // With at least 21 questions the three trips below are distinct: 21 gives 1, 7 and 20.
    ASSERT_GT(questions, 20u);

    for (const std::size_t trip : {std::size_t(1), questions / 3, questions - 1})
    {
        SCOPED_TRACE(trip);
        counted_cancel cancel(trip);
        svd_start cut(packed, team, plan);
        cut.watch(&cancel.check);
        tarn::matrix q_cut, f_cut;
        EXPECT_THROW(cut.compute_start(3, 1e-6, 1 - 1e-6, 9, q_cut, f_cut), tarn::run_cancelled);
        // Every item still to come asks once and stops: far fewer
        // questions than the whole start asks.
        EXPECT_LT(cancel.asked.load(), trip + questions / 2);
    }
}

TEST(Cancellation, TheLogLikelihoodPassStopsAndAnUnfiredWatchChangesNoBit)
{
    const tarn::basic_discrete_genotype_matrix<double> g(random_calls(200, 300));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    tarn::matrix q(200, 2), f(2, 300), fb(2, 300);
    for (std::size_t i = 0; i < 200; ++i)
    {
        q(i, 0) = unit(rng);
        q(i, 1) = 1 - q(i, 0);
    }
    for (std::size_t c = 0; c < f.get_length(); ++c)
    {
        f[c] = unit(rng);
        fb[c] = 1 - f[c];
    }
    // Computed without a workspace or a watch, this is the reference for both thread counts.
    const double plain = g.compute_lle(q, f, fb);
    for (const std::size_t threads : {1, 3})
    {
        SCOPED_TRACE(threads);
        tarn::basic_workspace<double> work(threads, 2);
        counted_cancel never(std::size_t(-1));
        work.watch(&never.check);
        EXPECT_EQ(bits(work.compute_lle(g, q, f, fb)), bits(plain));
        ASSERT_GT(never.asked.load(), 2u);
        counted_cancel at_once(1);
        work.watch(&at_once.check);
        EXPECT_THROW(work.compute_lle(g, q, f, fb), tarn::run_cancelled);
        // The fired watch would go on answering true, so it has to come off before the next pass.
        // That pass then shows that the workspace still gives the exact value after a throw.
        work.watch(nullptr);
        EXPECT_EQ(bits(work.compute_lle(g, q, f, fb)), bits(plain));
    }
}
