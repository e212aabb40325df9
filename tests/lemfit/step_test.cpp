// The Lemke Newton step on single rows of Q and columns of F: hand-solved
// cases, and random convex subproblems of both shapes checked against an
// independent solver that enumerates active sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lemfit/lemke_step.hpp"
#include "lemfit/qp_reference.hpp"
#include "sim/simulator.hpp"
#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

namespace
{
    using tarn::matrix;
    using step = tarn::basic_lemke_step<double>;
    using sim = tarn::test::basic_simulator<double>;

    matrix column(const std::vector<double>& values)
    {
        matrix m(values.size(), 1);
        for (std::size_t i = 0; i < values.size(); ++i)
            m[i] = values[i];
        return m;
    }

    matrix minus_identity(std::size_t k)
    {
        matrix h(k, k);
        for (std::size_t i = 0; i < k; ++i)
            h(i, i) = -1.0;
        return h;
    }

    double sum(const matrix& m)
    {
        double s = 0.0;
        for (std::size_t i = 0; i < m.get_length(); ++i)
            s += m[i];
        return s;
    }

    void expect_near(const matrix& actual, const std::vector<double>& expected, double tol)
    {
        ASSERT_EQ(actual.get_length(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tol) << "cell " << i;
    }

    // With H = -I the step maximises g'd - |d|^2 / 2, i.e. it projects v + g
    // onto the feasible set, which is easy to do by hand.

    /// A negative definite Hessian with off-diagonal terms; with it the
    /// cases below are solved by Lemke's method (compare
    /// ExactTieWithTheArtificialRowEndsOnARay).
    matrix coupled_hessian()
    {
        matrix m(3, 3);
        const double cells[] = {-4, 1, 0.5, 1, -3, 0.25, 0.5, 0.25, -2};
        for (std::size_t i = 0; i < 9; ++i)
            m[i] = cells[i];
        return m;
    }

    TEST(LemkeStepQ, RowAtItsModelOptimumStaysPut)
    {
        // A gradient along the ones vector is orthogonal to every step that
        // keeps the sum, so d = 0 maximises the model on the simplex.
        const matrix v = column({0.2, 0.3, 0.5});
        const matrix h = coupled_hessian();
        for (double lambda : {1.0, 10.0})
        {
            SCOPED_TRACE(lambda);
            const matrix g = column({lambda, lambda, lambda});
            matrix next;
            ASSERT_TRUE(step::solve_q(v, g, h, nullptr, next));
            expect_near(next, {0.2, 0.3, 0.5}, 1e-12);
            expect_near(step::step_q(v, g, h, nullptr), {0.2, 0.3, 0.5}, 1e-12);
        }
        // Whether or not the solver gets there, the row comes back as it was.
        for (double lambda : {0.0, 3.7, -2.5})
        {
            SCOPED_TRACE(lambda);
            expect_near(step::step_q(v, column({lambda, lambda, lambda}), h, nullptr), {0.2, 0.3, 0.5}, 1e-12);
        }
    }

    TEST(LemkeStepQ, StepLeavingTheSimplexLandsOnItsBoundary)
    {
        // The unconstrained step d = -H^-1 g drives component 2 below 0. On
        // the edge x_2 = 0 the step is d = (t, 0.5 - t, -0.5), and the
        // model's derivative in t, 1 + (3.75 - 18 t) / 2, vanishes at
        // t = 23/72; its multiplier for x_2 >= 0 is positive.
        const matrix v = column({0.2, 0.3, 0.5});
        const matrix g = column({2, 1, -3});
        const matrix h = coupled_hessian();
        const double t = 23.0 / 72.0;
        const std::vector<double> expected = {0.2 + t, 0.8 - t, 0.0};

        matrix next;
        ASSERT_TRUE(step::solve_q(v, g, h, nullptr, next));
        expect_near(next, expected, 1e-12);
        EXPECT_NEAR(sum(next), 1.0, 1e-12);

        // The cell driven to 0 becomes 1e-6 before the row is rescaled.
        const matrix row = step::step_q(v, g, h, nullptr);
        const double total = next[0] + next[1] + 1e-6;
        expect_near(row, {next[0] / total, next[1] / total, 1e-6 / total}, 1e-15);
        EXPECT_NEAR(sum(row), 1.0, 1e-15);
        EXPECT_GT(row[2], 0.0);

        // A step past a vertex lands on the vertex: at d = (0.8, -0.3, -0.5)
        // the model's gradient g + H d = (11.25, 2.575, -0.675) is largest
        // in component 0, so no move along the simplex improves it.
        ASSERT_TRUE(step::solve_q(v, column({15, 1, -2}), h, nullptr, next));
        expect_near(next, {1.0, 0.0, 0.0}, 1e-12);
        const matrix vertex = step::step_q(v, column({15, 1, -2}), h, nullptr);
        EXPECT_NEAR(sum(vertex), 1.0, 1e-15);
        expect_near(vertex, {0.999999 / 1.000001, 1e-6 / 1.000001, 1e-6 / 1.000001}, 1e-12);
    }

    TEST(LemkeStepQ, GroupBoundsHold)
    {
        // Component 2 is bounded below by 0.05 instead of 0, component 1 by
        // 0.4 and component 0 above by 0.6. Each solution is checked against
        // the independent enumeration of active sets.
        const matrix v = column({0.2, 0.3, 0.5});
        const matrix bounds = column({0.1, 0.4, 0.05, 0.6, 1.0, 1.0});
        const std::vector<double> lo = {0.1, 0.4, 0.05};
        const std::vector<double> hi = {0.6, 1.0, 1.0};
        const std::vector<std::vector<double>> gradients = {{2, 1, -3}, {0.7, 0.3, -0.8}};
        for (const std::vector<double>& gv : gradients)
        {
            SCOPED_TRACE(gv[0]);
            const matrix g = column(gv);
            matrix next;
            ASSERT_TRUE(step::solve_q(v, g, coupled_hessian(), &bounds, next));
            matrix expected;
            ASSERT_TRUE(tarn::test::solve_step_by_enumeration(v, g, coupled_hessian(), lo, hi, true, expected));
            expect_near(next, {expected[0], expected[1], expected[2]}, 1e-12);
            EXPECT_NEAR(sum(next), 1.0, 1e-12);
            for (std::size_t k = 0; k < 3; ++k)
            {
                EXPECT_GE(next[k], lo[k] - 1e-12);
                EXPECT_LE(next[k], hi[k] + 1e-12);
            }
        }
        // The first gradient alone would put component 2 at 0; the bound
        // holds it at its minimum.
        matrix next;
        ASSERT_TRUE(step::solve_q(v, column({2, 1, -3}), coupled_hessian(), &bounds, next));
        EXPECT_NEAR(next[2], 0.05, 1e-12);
    }

    TEST(LemkeStepQ, ExactTieWithTheArtificialRowEndsOnARay)
    {
        // With H = -I and values exact in binary, the last ratio test ties
        // exactly between the slack of the sum row and the row holding the
        // artificial variable, which lies below it. The lowest row wins, the
        // multiplier of the opposite sum row must enter next, and its column
        // has no positive entry: a ray. The row keeps its values.
        const matrix v = column({0.25, 0.25, 0.5});
        const matrix g = column({0.5, 0.25, -1});
        matrix next = column({9, 9, 9});
        EXPECT_FALSE(step::solve_q(v, g, minus_identity(3), nullptr, next));
        expect_near(next, {9, 9, 9}, 0.0);
        expect_near(step::step_q(v, g, minus_identity(3), nullptr), {0.25, 0.25, 0.5}, 0.0);

        // A failed Q row still passes the clamp and renormalisation.
        const matrix outside = column({0.0, 0.5, 0.75});
        EXPECT_FALSE(step::solve_q(outside, column({0.5, 0.25, -1}), minus_identity(3), nullptr, next));
        const double total = 1e-6 + 0.5 + 0.75;
        expect_near(step::step_q(outside, column({0.5, 0.25, -1}), minus_identity(3), nullptr),
                    {1e-6 * (1.0 / total), 0.5 * (1.0 / total), 0.75 * (1.0 / total)}, 0.0);
    }

    TEST(LemkeStepF, FixedRowsKeepTheirValues)
    {
        // Rows 0 and 1 are pinned; row 2 moves to v + g = 1.5, clipped to 1.
        const matrix v = column({0.3, 0.6, 0.5});
        const matrix g = column({5, -5, 1});
        matrix next;
        ASSERT_TRUE(step::solve_f(v, g, minus_identity(3), 2, 0.0, next));
        expect_near(next, {0.3, 0.6, 1.0}, 1e-12);

        // Without pinned rows or bounds every row moves.
        ASSERT_TRUE(step::solve_f(v, g, minus_identity(3), 0, 0.0, next));
        expect_near(next, {1.0, 0.0, 1.0}, 1e-12);
    }

    TEST(LemkeStepF, FrequencyBoundsHold)
    {
        // With I = 10 individuals the bound is 1/21.
        const double e = 1.0 / 21.0;
        const matrix v = column({0.3, 0.6, 0.5});
        matrix next;
        ASSERT_TRUE(step::solve_f(v, column({5, -5, 1}), minus_identity(3), 0, e, next));
        expect_near(next, {20.0 / 21.0, 1.0 / 21.0, 20.0 / 21.0}, 1e-12);
        // Pinned rows take precedence: the bounds are not applied with them.
        ASSERT_TRUE(step::solve_f(v, column({5, -5, 1}), minus_identity(3), 1, e, next));
        expect_near(next, {0.3, 0.0, 1.0}, 1e-12);
    }

    // ---- random subproblems against the enumeration reference ----

    struct random_source
    {
        std::mt19937_64 engine;
        explicit random_source(std::uint64_t seed) : engine(seed) {}
        double uniform() { return sim::uniform(engine); }
        double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
        double normal()
        {
            const double u = 1.0 - uniform();
            return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
        }
    };

    /// A negative definite Hessian -(B B' + 0.05 I) and a gradient of the
    /// size the genotype model produces.
    void random_model(random_source& rnd, std::size_t k, matrix& g, matrix& h)
    {
        matrix b(k, k);
        for (std::size_t i = 0; i < b.get_length(); ++i)
            b[i] = 2.0 * rnd.normal();
        h = matrix(k, k);
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j)
            {
                double s = i == j ? 0.05 : 0.0;
                for (std::size_t l = 0; l < k; ++l)
                    s += b(i, l) * b(j, l);
                h(i, j) = -s;
            }
        g = matrix(k, 1);
        for (std::size_t i = 0; i < k; ++i)
            g[i] = 3.0 * rnd.normal();
    }

    matrix random_simplex_point(random_source& rnd, std::size_t k)
    {
        matrix v(k, 1);
        double total = 0.0;
        for (std::size_t i = 0; i < k; ++i)
            total += (v[i] = rnd.uniform(0.01, 1.0));
        for (std::size_t i = 0; i < k; ++i)
            v[i] /= total;
        return v;
    }

    struct tally
    {
        int solved = 0;
        int failed = 0;
    };

    TEST(LemkeStepRandom, QRowsMatchTheEnumeratedOptimum)
    {
        random_source rnd(17);
        tally counts;
        for (int trial = 0; trial < 600; ++trial)
        {
            const std::size_t k = 2 + trial % 3;
            matrix g, h;
            random_model(rnd, k, g, h);
            const matrix v = random_simplex_point(rnd, k);

            // Every third trial adds population bounds around a random
            // centre: minimums summing below 1, maximums above.
            const bool grouped = trial % 3 == 1;
            std::vector<double> lo(k, 0.0), hi(k, 1.0);
            matrix bounds(2 * k, 1);
            if (grouped)
            {
                const matrix centre = random_simplex_point(rnd, k);
                for (std::size_t i = 0; i < k; ++i)
                {
                    lo[i] = centre[i] * rnd.uniform(0.0, 0.9);
                    hi[i] = std::min(1.0, centre[i] + rnd.uniform(0.05, 0.5));
                    bounds[i] = lo[i];
                    bounds[k + i] = hi[i];
                }
            }

            matrix expected;
            ASSERT_TRUE(tarn::test::solve_step_by_enumeration(v, g, h, lo, hi, true, expected));
            matrix next;
            if (!step::solve_q(v, g, h, grouped ? &bounds : nullptr, next))
            {
                ++counts.failed;
                continue;
            }
            ++counts.solved;
            SCOPED_TRACE("trial " + std::to_string(trial));
            expect_near(next, std::vector<double>(expected.get_data(), expected.get_data() + k), 1e-8);
            EXPECT_NEAR(sum(next), 1.0, 1e-9);
            for (std::size_t i = 0; i < k; ++i)
            {
                EXPECT_GE(next[i], lo[i] - 1e-9);
                EXPECT_LE(next[i], hi[i] + 1e-9);
            }
        }
        // The sum condition is two opposite inequalities whose slacks reach 0
        // together, so the ratio test often ties with the artificial
        // variable's row, and the lowest-index rule then ends on a ray (about
        // half of these rows); enough must still succeed for the comparison
        // to mean something.
        EXPECT_GT(counts.solved, 200) << counts.failed << " failed";
    }

    TEST(LemkeStepRandom, FColumnsMatchTheEnumeratedOptimum)
    {
        random_source rnd(29);
        tally counts[3];
        for (int trial = 0; trial < 600; ++trial)
        {
            const std::size_t k = 2 + trial % 3;
            matrix g, h;
            random_model(rnd, k, g, h);
            matrix v(k, 1);
            for (std::size_t i = 0; i < k; ++i)
                v[i] = rnd.uniform(0.001, 0.999);

            // Plain box, frequency bounds of I = 1 .. 20, or pinned rows.
            const int mode = trial % 3;
            std::vector<double> lo(k, 0.0), hi(k, 1.0);
            std::size_t fixed = 0;
            double e = 0.0;
            if (mode == 1)
            {
                e = 1.0 / (2.0 * static_cast<double>(1 + trial % 20) + 1.0);
                lo.assign(k, e);
                hi.assign(k, 1.0 - e);
                // The reference needs v inside its box only for clarity.
                for (std::size_t i = 0; i < k; ++i)
                    v[i] = rnd.uniform(e, 1.0 - e);
            }
            else if (mode == 2)
            {
                fixed = 1 + trial % (k - 1);
                for (std::size_t i = 0; i < fixed; ++i)
                    lo[i] = hi[i] = v[i];
            }

            matrix expected;
            ASSERT_TRUE(tarn::test::solve_step_by_enumeration(v, g, h, lo, hi, false, expected));
            matrix next;
            if (!step::solve_f(v, g, h, fixed, e, next))
            {
                ++counts[mode].failed;
                continue;
            }
            ++counts[mode].solved;
            SCOPED_TRACE("trial " + std::to_string(trial));
            expect_near(next, std::vector<double>(expected.get_data(), expected.get_data() + k), 1e-8);
            for (std::size_t i = 0; i < fixed; ++i)
                EXPECT_NEAR(next[i], v[i], 1e-12);
            for (std::size_t i = 0; i < k; ++i)
            {
                EXPECT_GE(next[i], lo[i] - 1e-9);
                EXPECT_LE(next[i], hi[i] + 1e-9);
            }
        }
        // Without pinned rows the problem has no opposite inequalities and
        // Lemke's method must solve every one. A pinned row is held by two
        // opposite inequalities, which tie like the sum rows of Q (most of
        // these end on a ray); some must still succeed.
        EXPECT_EQ(counts[0].failed, 0);
        EXPECT_EQ(counts[1].failed, 0);
        EXPECT_GT(counts[2].solved, 20) << counts[2].failed << " failed";
    }

    /// One subproblem of the fit of hapmap3 (324 x 13,928, K = 3) that
    /// lemfit reached after three iterations, with a value near 0: its
    /// Hessian's terms reach 1e9 to 1e13, and Lemke's eliminations on them
    /// missed the subproblem's ranges although the solve succeeded.
    struct ill_scaled_case
    {
        const char* name;
        std::vector<double> v;
        std::vector<double> g;
        std::vector<double> h;
        bool q_row;
        std::vector<double> lo;
        std::vector<double> hi;
        // What the solution missed its ranges (or its sum) by before they
        // were kept.
        double missed;
        // The subproblem's optimum where it is solved by hand; otherwise it
        // comes from the enumeration of active sets.
        std::vector<double> optimum;
    };

    const double hapmap3_margin = 1.0 / 649.0;

    const ill_scaled_case ill_scaled_cases[] = {
        {"Q row 159, 6.3e-8 below its population's minimum of 0.6",
         {0.60000017575258535, 0.00062470738557984459, 0.39937511686183474},
         {26645.869623398019, 968117.40428668191, 28173.221052745412},
         {-30254.546147562578, -68423.807166670929, -21159.034208890535, -68423.807166670929, -1430515033.4247439,
          -83655.190288553393, -21159.034208890535, -83655.190288553393, -38624.180982154787},
         true, {0.6, 0.0, 0.0}, {1.0, 0.2, 1.0}, 6.2e-8, {}},
        {"Q row 142, summing to 1 + 3.3e-5",
         {0.94112275314331362, 8.643275781365582e-06, 0.058868603580905086},
         {25399.857282904974, 30420199.5789381, 62014.146558834378},
         {-25264.416577820604, -14248844.539498635, -25476.794292310064, -14248844.539498635, -1854228842248.3767,
          -16709697.048398104, -25476.794292310064, -16709697.048398104, -643686.56547628087},
         true, {0.6, 0.0, 0.0}, {1.0, 0.2, 1.0}, 3.2e-5, {}},
        {"F column 541 under --frequency-bounds, 1.5e-3 past 1 - 1/649",
         {0.99999799999995242, 0.99999800000006966, 0.99999800000013694},
         {-102264685.50738402, -100379127.88750264, -104856161.84856641},
         {-19258647912536.648, -15663951981341.611, -16209748845515.455, -15663951981341.611, -18194611544395.004,
          -16331007326465.357, -16209748845515.455, -16331007326465.357, -19887332479975.73},
         false, {hapmap3_margin, hapmap3_margin, hapmap3_margin},
         {1.0 - hapmap3_margin, 1.0 - hapmap3_margin, 1.0 - hapmap3_margin}, 1.5e-3,
         // The Newton step alone moves each value by about -g / H, 5e-6,
         // so all three stay above 1 - 1/649 and end on it.
         {1.0 - hapmap3_margin, 1.0 - hapmap3_margin, 1.0 - hapmap3_margin}},
    };

    // Values of [0, 1] that meet a range up to rounding.
    const double rounding = 4.0 * std::numeric_limits<double>::epsilon();

    TEST(LemkeStepRanges, IllScaledSolvesEndWithinTheirRanges)
    {
        for (const ill_scaled_case& c : ill_scaled_cases)
        {
            SCOPED_TRACE(c.name);
            const matrix v = column(c.v);
            const matrix g = column(c.g);
            matrix h(3, 3);
            for (std::size_t i = 0; i < 9; ++i)
                h[i] = c.h[i];

            // What Lemke's method itself returns, before the ranges are
            // kept: the miss this case was chosen for.
            const matrix a = c.q_row ? step::create_q_constraints(3) : step::create_f_constraints(3);
            const matrix products = step::create_products(a, h, v);
            matrix shifted = step::create_shifted_bounds(c.q_row ? step::create_q_bounds(3) : step::create_f_bounds(3),
                                                         products);
            const matrix bounds = column({c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]});
            if (c.q_row)
                step::apply_group_bounds(shifted, bounds, 3);
            else
                step::apply_frequency_bounds(shifted, hapmap3_margin, 3);
            matrix raw;
            ASSERT_TRUE(step::solve(v, g, h, a, products, shifted, raw));
            double miss = c.q_row ? std::fabs(sum(raw) - 1.0) : 0.0;
            for (std::size_t k = 0; k < 3; ++k)
                miss = std::max(miss, std::max(c.lo[k] - raw[k], raw[k] - c.hi[k]));
            EXPECT_GT(miss, c.missed);

            matrix next;
            ASSERT_TRUE(c.q_row ? step::solve_q(v, g, h, &bounds, next)
                                : step::solve_f(v, g, h, 0, hapmap3_margin, next));
            for (std::size_t k = 0; k < 3; ++k)
            {
                EXPECT_GE(next[k], c.lo[k] - rounding) << "value " << k;
                EXPECT_LE(next[k], c.hi[k] + rounding) << "value " << k;
            }
            if (c.q_row)
            {
                EXPECT_NEAR(sum(next), 1.0, rounding);
            }

            // The kept point is the nearest one within the ranges, which is
            // as near the subproblem's optimum as the solve itself came.
            if (!c.optimum.empty())
            {
                expect_near(next, c.optimum, rounding);
                continue;
            }
            matrix expected;
            ASSERT_TRUE(tarn::test::solve_step_by_enumeration(v, g, h, c.lo, c.hi, c.q_row, expected));
            expect_near(next, {expected[0], expected[1], expected[2]}, 1e-4);
        }
    }

    TEST(LemkeStepRanges, OnlyASolutionThatMissesByMoreThanTheToleranceMoves)
    {
        // K = 3 with v = (0.2, 0.3, 0.5); the shifted bounds of the ranges
        // [0.1, 0.6] x [0.1, 0.6] x [0.1, 0.6].
        const matrix v = column({0.2, 0.3, 0.5});
        const matrix bounds = column({0.1, 0.1, 0.1, 0.6, 0.6, 0.6});
        const matrix a = step::create_q_constraints(3);
        matrix shifted = step::create_shifted_bounds(step::create_q_bounds(3),
                                                     step::create_products(a, minus_identity(3), v));
        step::apply_group_bounds(shifted, bounds, 3);
        const double tolerance = tarn::tuning::lemke_range_tolerance;
        const double nan = std::numeric_limits<double>::quiet_NaN();

        struct solution_case
        {
            const char* name;
            bool q_row;
            std::vector<double> solved;
            bool kept;
            std::vector<double> expected;
        };
        const solution_case cases[] = {
            {"inside", true, {0.2, 0.3, 0.5}, true, {}},
            {"on a bound, sum off by half the tolerance", true, {0.1, 0.3, 0.6 + tolerance / 2}, true, {}},
            {"below a minimum by twice the tolerance; the others give it back", true,
             {0.1 - 2 * tolerance, 0.3 + 2 * tolerance, 0.6}, false, {0.1, 0.3 + tolerance, 0.6 - tolerance}},
            {"sum 1 + 3e-5, nearest point shifts every value alike", true, {0.2 + 1e-5, 0.3 + 1e-5, 0.5 + 1e-5},
             false, {0.2, 0.3, 0.5}},
            {"past a maximum, the surplus goes to the free values", true, {0.05, 0.25, 0.7}, false,
             {0.1, 0.3, 0.6}},
            {"F: past both ends", false, {0.05, 0.3, 0.7}, false, {0.1, 0.3, 0.6}},
            {"F: inside by rounding", false, {0.1 - tolerance / 2, 0.3, 0.6 + tolerance / 2}, true, {}},
            {"F: not a number ends on its lower end", false, {nan, 0.3, 0.5}, false, {0.1, 0.3, 0.5}},
        };
        for (const solution_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            matrix next = column(c.solved);
            step::keep_within_ranges(next, v, shifted, c.q_row);
            if (c.kept)
            {
                const matrix solved = column(c.solved);
                EXPECT_EQ(std::memcmp(next.get_data(), solved.get_data(), 3 * sizeof(double)), 0);
                continue;
            }
            expect_near(next, c.expected, 1e-15);
        }
    }

    TEST(LemkeStepTableau, LayoutIsIdentityMinusMCoveringColumnAndRhs)
    {
        // K = 2, F shape: n = 2 + 4 rows, 14 columns.
        matrix h(2, 2);
        h[0] = -3; h[1] = 1; h[2] = 1; h[3] = -2;
        const matrix g = column({0.5, -1.5});
        const matrix a = step::create_f_constraints(2);
        const matrix b = step::create_f_bounds(2);
        const matrix v = column({0.25, 0.75});
        const matrix products = step::create_products(a, h, v);
        const matrix shifted = step::create_shifted_bounds(b, products);
        // b - A v + A 1: lower rows v - 1, upper rows 2 - v.
        expect_near(shifted, {-0.75, -0.25, 1.75, 1.25}, 0.0);

        const matrix t = step::create_tableau(g, h, a, products, shifted);
        ASSERT_EQ(t.get_height(), 6u);
        ASSERT_EQ(t.get_width(), 14u);
        for (std::size_t r = 0; r < 6; ++r)
        {
            for (std::size_t c = 0; c < 6; ++c)
                EXPECT_EQ(t(r, c), r == c ? 1.0 : 0.0);
            EXPECT_EQ(t(r, 12), -1.0);
        }
        // -M = [[H, -A'], [A, 0]].
        for (std::size_t r = 0; r < 2; ++r)
        {
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_EQ(t(r, 6 + c), h(r, c));
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_EQ(t(r, 8 + c), -a(c, r));
        }
        for (std::size_t r = 0; r < 4; ++r)
        {
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_EQ(t(2 + r, 6 + c), a(r, c));
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_EQ(t(2 + r, 8 + c), 0.0);
        }
        // r = (H 1 - g, b').
        EXPECT_EQ(t(0, 13), -3.0 + 1.0 - 0.5);
        EXPECT_EQ(t(1, 13), 1.0 - 2.0 + 1.5);
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_EQ(t(2 + r, 13), shifted[r]);
    }

    // The step forms A v, A 1 and H 1 in one product of [A; H] by [v, 1];
    // each cell must carry the bits of the product formed on its own, or
    // lemfit's results would change with the grouping of the products.
    TEST(LemkeStepProducts, JointProductHasTheBitsOfSeparateProducts)
    {
        std::mt19937_64 engine(41);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (std::size_t k : {2u, 3u, 5u, 10u, 17u})
        {
            for (bool q_shape : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "K = " << k << (q_shape ? ", Q" : ", F"));
                const matrix a = q_shape ? step::create_q_constraints(k) : step::create_f_constraints(k);
                const std::size_t m = a.get_height();
                matrix v(k, 1);
                matrix h(k, k);
                for (std::size_t i = 0; i < k; ++i)
                    v[i] = 0.5 + 0.5 * uniform(engine);
                for (std::size_t i = 0; i < k * k; ++i)
                    h[i] = 1.0e6 * uniform(engine) / 3.0;
                matrix ones(k, 1);
                ones.fill(1.0);
                const matrix av = matrix::multiply(a, v);
                const matrix a1 = matrix::multiply(a, ones);
                const matrix h1 = matrix::multiply(h, ones);

                const matrix p = step::create_products(a, h, v);
                ASSERT_EQ(p.get_height(), m + k);
                ASSERT_EQ(p.get_width(), 2u);
                for (std::size_t r = 0; r < m; ++r)
                {
                    EXPECT_EQ(std::memcmp(&p(r, 0), &av[r], sizeof(double)), 0) << "A v, row " << r;
                    EXPECT_EQ(std::memcmp(&p(r, 1), &a1[r], sizeof(double)), 0) << "A 1, row " << r;
                }
                for (std::size_t r = 0; r < k; ++r)
                    EXPECT_EQ(std::memcmp(&p(m + r, 1), &h1[r], sizeof(double)), 0) << "H 1, row " << r;

                // b' = (b - A v) + A 1, in that order.
                const matrix b = q_shape ? step::create_q_bounds(k) : step::create_f_bounds(k);
                const matrix shifted = step::create_shifted_bounds(b, p);
                for (std::size_t r = 0; r < m; ++r)
                {
                    const double expected = (b[r] - av[r]) + a1[r];
                    EXPECT_EQ(std::memcmp(&shifted[r], &expected, sizeof(double)), 0) << "b', row " << r;
                }
            }
        }
    }

    TEST(LemkeStepConstraints, QAndFShapes)
    {
        const matrix aq = step::create_q_constraints(3);
        const matrix bq = step::create_q_bounds(3);
        ASSERT_EQ(aq.get_height(), 8u);
        ASSERT_EQ(aq.get_width(), 3u);
        ASSERT_EQ(bq.get_height(), 8u);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t c = 0; c < 3; ++c)
            {
                EXPECT_EQ(aq(k, c), k == c ? -1.0 : 0.0);
                EXPECT_EQ(aq(3 + k, c), k == c ? 1.0 : 0.0);
                EXPECT_EQ(aq(6, c), 1.0);
                EXPECT_EQ(aq(7, c), -1.0);
            }
        expect_near(bq, {0, 0, 0, 1, 1, 1, 1, -1}, 0.0);
        const matrix af = step::create_f_constraints(2);
        ASSERT_EQ(af.get_height(), 4u);
        expect_near(af, {-1, 0, 0, -1, 1, 0, 0, 1}, 0.0);
        expect_near(step::create_f_bounds(2), {0, 0, 1, 1}, 0.0);
    }
}
