// The Lemke solver on LCPs solved by hand, on its exact lowest-index tie
// rules, and on its pivot budget.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lemfit/lemke.hpp"
#include "lemfit/qp_reference.hpp"
#include "sim/simulator.hpp"
#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

namespace
{
    using tarn::matrix;
    using lemke = tarn::basic_lemke<double>;
    using rows = std::vector<std::vector<double>>;

    /// The starting tableau for w = M x + q, built here independently of the
    /// Newton step: identity, -M, a column of -1, q.
    matrix make_tableau(const rows& m, const std::vector<double>& q)
    {
        const std::size_t n = q.size();
        matrix t(n, 2 * n + 2);
        for (std::size_t i = 0; i < n; ++i)
        {
            t(i, i) = 1.0;
            for (std::size_t j = 0; j < n; ++j)
                t(i, n + j) = -m[i][j];
            t(i, 2 * n) = -1.0;
            t(i, 2 * n + 1) = q[i];
        }
        return t;
    }

    /// Checks w = M x + q >= 0, x >= 0 and w_i x_i = 0 up to tol.
    void expect_lcp_solution(const rows& m, const std::vector<double>& q, const matrix& x, double tol)
    {
        const std::size_t n = q.size();
        ASSERT_EQ(x.get_height(), n);
        ASSERT_EQ(x.get_width(), 1u);
        for (std::size_t i = 0; i < n; ++i)
        {
            double w = q[i];
            for (std::size_t j = 0; j < n; ++j)
                w += m[i][j] * x[j];
            EXPECT_GE(x[i], -tol) << "x_" << i;
            EXPECT_GE(w, -tol) << "w_" << i;
            EXPECT_NEAR(w * x[i], 0.0, tol) << "w_" << i << " x_" << i;
        }
    }

    /// A 1 x 1 matrix holding a value no solver would produce, to see that a
    /// failed call leaves x alone.
    matrix sentinel()
    {
        matrix x(1, 1);
        x[0] = -12345.0;
        return x;
    }

    struct lcp_case
    {
        std::string name;
        rows m;
        std::vector<double> q;
        bool solved;
        std::vector<double> x; // expected solution when solved
    };

    TEST(LemkeSolve, HandSolvedProblems)
    {
        const std::vector<lcp_case> cases = {
            // q >= 0: x = 0 would do, but there is nothing to pivot on.
            {"no negative q", {{1, 0}, {0, 1}}, {1, 2}, false, {}},
            {"no negative q, any M", {{-3, 7}, {2, -1}}, {1, 2}, false, {}},
            {"zero q", {{1, 0}, {0, 1}}, {0, 0}, false, {}},
            // Artificial enters in row 0, x_0 enters next and drives it out.
            {"one variable", {{1}}, {-1}, true, {1}},
            {"one variable scaled", {{4}}, {-2}, true, {0.5}},
            // w = -x - 1 can never be non-negative: x_0's column has no
            // positive entry after the first pivot.
            {"secondary ray", {{-1}}, {-1}, false, {}},
            // The second pivot is 5e-7: refused although x = 2e6 solves it.
            {"pivot below tolerance", {{5.0e-7}}, {-1}, false, {}},
            // A pivot of exactly 1e-6 is not below the tolerance.
            {"pivot at tolerance", {{1.0e-6}}, {-1}, true, {1.0 / 1.0e-6}},
            // Positive definite, both x positive: x = M^-1 (-q) = (4/3, 7/3).
            {"interior", {{2, 1}, {1, 2}}, {-5, -6}, true, {4.0 / 3.0, 7.0 / 3.0}},
            // x_1 = 0 with w_1 = 2.5 > 0, x_0 = 1/2.
            {"one bound", {{2, 1}, {1, 2}}, {-1, 2}, true, {0.5, 0.0}},
            // Diagonal: x_i = max(0, -q_i / m_ii).
            {"diagonal", {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {-1, 3, -8}, true, {1, 0, 2}},
            // Every x with x_0 + x_1 = 1 solves it; both rows tie for the most
            // negative q, so row 0 is the first pivot row and x_0 enters.
            {"tie for most negative q", {{1, 1}, {1, 1}}, {-1, -1}, true, {1, 0}},
            // After the first pivot (row 0), x_0's column holds 2 and 1 over
            // right-hand sides 2 and 1: an exact tie of ratio 1. Row 0 wins
            // and the artificial variable leaves at once, giving (1, 0); row 1
            // would have led through two more pivots to (0, 1) instead.
            {"tie in ratio test", {{2, 2}, {1, 1}}, {-2, -1}, true, {1, 0}},
        };
        for (const lcp_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const matrix tableau = make_tableau(c.m, c.q);
            const matrix before = tableau;
            matrix x = sentinel();
            const bool solved = lemke::solve(x, tableau);
            ASSERT_EQ(solved, c.solved);
            for (std::size_t i = 0; i < tableau.get_length(); ++i)
                ASSERT_EQ(tableau[i], before[i]) << "the caller's tableau changed";
            if (!c.solved)
            {
                ASSERT_EQ(x.get_height(), 1u);
                ASSERT_EQ(x.get_width(), 1u);
                EXPECT_EQ(x[0], -12345.0);
                continue;
            }
            ASSERT_EQ(x.get_height(), c.x.size());
            for (std::size_t i = 0; i < c.x.size(); ++i)
                EXPECT_NEAR(x[i], c.x[i], 1e-12 * (1.0 + std::fabs(c.x[i]))) << "x_" << i;
            expect_lcp_solution(c.m, c.q, x, 1e-9);
        }
    }

    /// The LCP solution by brute force over complementary bases: for every
    /// set S of positive x, x_S = -M_SS^-1 q_S and the rest zero, kept when
    /// x >= 0 and w >= 0. A positive definite M has exactly one solution.
    bool solve_lcp_by_enumeration(const rows& m, const std::vector<double>& q, std::vector<double>& x)
    {
        const std::size_t n = q.size();
        for (unsigned long mask = 0; mask < (1ul << n); ++mask)
        {
            std::vector<std::size_t> set;
            for (std::size_t i = 0; i < n; ++i)
                if (mask & (1ul << i))
                    set.push_back(i);
            std::vector<std::vector<double>> a(set.size(), std::vector<double>(set.size()));
            std::vector<double> rhs(set.size());
            for (std::size_t r = 0; r < set.size(); ++r)
            {
                for (std::size_t c = 0; c < set.size(); ++c)
                    a[r][c] = m[set[r]][set[c]];
                rhs[r] = -q[set[r]];
            }
            std::vector<double> part;
            if (!set.empty() && !tarn::test::solve_linear(a, rhs, part))
                continue;
            x.assign(n, 0.0);
            bool ok = true;
            for (std::size_t r = 0; r < set.size(); ++r)
            {
                x[set[r]] = part[r];
                ok = ok && part[r] >= -1e-9;
            }
            for (std::size_t i = 0; i < n && ok; ++i)
            {
                double w = q[i];
                for (std::size_t j = 0; j < n; ++j)
                    w += m[i][j] * x[j];
                ok = w >= -1e-9;
            }
            if (ok)
                return true;
        }
        return false;
    }

    TEST(LemkeSolve, RandomPositiveDefiniteProblemsMatchEnumeration)
    {
        // M = B B' + 0.1 I is positive definite, so each LCP has one solution
        // and Lemke's method reaches it whenever q has a negative entry.
        std::mt19937_64 engine(5);
        using sim = tarn::test::basic_simulator<double>;
        int solved = 0;
        for (int trial = 0; trial < 300; ++trial)
        {
            const std::size_t n = 1 + trial % 6;
            rows b(n, std::vector<double>(n));
            for (auto& row : b)
                for (double& cell : row)
                    cell = 2.0 * sim::uniform(engine) - 1.0;
            rows m(n, std::vector<double>(n, 0.0));
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                {
                    m[i][j] = i == j ? 0.1 : 0.0;
                    for (std::size_t l = 0; l < n; ++l)
                        m[i][j] += b[i][l] * b[j][l];
                }
            std::vector<double> q(n);
            bool negative = false;
            for (double& value : q)
                negative = (value = 4.0 * sim::uniform(engine) - 2.0) < 0.0 || negative;

            SCOPED_TRACE("trial " + std::to_string(trial));
            std::vector<double> expected;
            ASSERT_TRUE(solve_lcp_by_enumeration(m, q, expected));
            matrix x = sentinel();
            const bool ok = lemke::solve(x, make_tableau(m, q));
            if (!negative)
            {
                EXPECT_FALSE(ok);
                continue;
            }
            // A pivot below the tolerance may end a call on an unlucky draw;
            // every solution given must be the right one.
            if (!ok)
                continue;
            ++solved;
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], expected[i], 1e-8) << "x_" << i;
            expect_lcp_solution(m, q, x, 1e-9);
        }
        EXPECT_GT(solved, 250);
    }

    TEST(LemkeSolve, EmptyTableauFails)
    {
        matrix x = sentinel();
        EXPECT_FALSE(lemke::solve(x, matrix()));
        EXPECT_FALSE(lemke::solve(x, matrix(0, 2)));
        EXPECT_EQ(x[0], -12345.0);
    }

    TEST(LemkeTies, InitialRowIsTheFirstMostNegative)
    {
        struct row_case
        {
            std::vector<double> rhs;
            std::size_t expected;
        };
        const std::size_t none = lemke::none;
        const std::vector<row_case> cases = {
            {{1, 2}, none},
            {{0, 0}, none},
            {{-0.0, 0.0}, none},
            {{-1, -1}, 0},
            {{0, -2, -2}, 1},
            {{-1, -3, -2, -3}, 1},
            {{-1, -2, -3}, 2},
            // One ulp more negative is strictly smaller: no tolerance.
            {{-1, std::nextafter(-1.0, -2.0)}, 1},
        };
        for (const row_case& c : cases)
        {
            const std::size_t n = c.rhs.size();
            matrix t(n, 2 * n + 2);
            for (std::size_t r = 0; r < n; ++r)
                t(r, 2 * n + 1) = c.rhs[r];
            EXPECT_EQ(lemke::find_initial_row(t), c.expected) << "case with " << n << " rows, first " << c.rhs[0];
        }
    }

    TEST(LemkeTies, RatioTestComparesExactlyAndTakesTheLowestRow)
    {
        struct ratio_case
        {
            std::string name;
            std::vector<double> column;
            std::vector<double> rhs;
            std::size_t expected;
        };
        const std::size_t none = lemke::none;
        const double one_up = std::nextafter(1.0, 2.0);
        const double one_down = std::nextafter(1.0, 0.0);
        const std::vector<ratio_case> cases = {
            {"exact tie of two rows", {1, 2}, {1, 2}, 0},
            {"tie behind a skipped zero entry", {0, 2, 1}, {0, 4, 2}, 1},
            {"negative entries never qualify", {-1, 3, 3}, {-5, 3, 3}, 1},
            {"negative zero is not positive", {-0.0, 1}, {0, 7}, 1},
            {"zero ratio beats positive ones", {3, 1, 1}, {3, 0, 0}, 1},
            {"later row one ulp smaller wins", {1, 1}, {1, one_down}, 1},
            {"later row one ulp larger loses", {1, 1}, {1, one_up}, 0},
            {"three-way tie", {4, 2, 1}, {2, 1, 0.5}, 0},
            {"no positive entry is a ray", {0, -1, -0.5}, {1, 1, 1}, none},
        };
        for (const ratio_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::size_t n = c.column.size();
            matrix t(n, 2 * n + 2);
            const std::size_t column = n + 1 < 2 * n ? n + 1 : n; // some x column
            for (std::size_t r = 0; r < n; ++r)
            {
                t(r, column) = c.column[r];
                t(r, 2 * n + 1) = c.rhs[r];
            }
            EXPECT_EQ(lemke::find_ratio_row(t, column), c.expected);
        }
    }

    /// Murty's lower-triangular LCP (m_ii = 1, m_ij = 2 below the diagonal,
    /// q_i = -(2^(n-i) + ... + 2^n)), on which Lemke's method with a covering
    /// vector of ones takes exactly 2^n pivots: a long but finite problem.
    void make_long_problem(std::size_t n, rows& m, std::vector<double>& q)
    {
        m.assign(n, std::vector<double>(n, 0.0));
        q.assign(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
        {
            m[i][i] = 1.0;
            for (std::size_t j = 0; j < i; ++j)
                m[i][j] = 2.0;
            double sum = 0.0;
            for (std::size_t j = n - i; j <= n; ++j)
                sum += std::ldexp(1.0, static_cast<int>(j));
            q[i] = -sum;
        }
    }

    TEST(LemkePivotLimit, ExplicitBudgetCountsEveryPivot)
    {
        // The one-variable problem takes two pivots.
        const matrix small = make_tableau({{1}}, {-1});
        matrix x = sentinel();
        EXPECT_FALSE(lemke::solve(x, small, 0));
        EXPECT_FALSE(lemke::solve(x, small, 1));
        EXPECT_EQ(x[0], -12345.0);
        EXPECT_TRUE(lemke::solve(x, small, 2));
        EXPECT_EQ(x[0], 1.0);

        rows m;
        std::vector<double> q;
        make_long_problem(4, m, q);
        const matrix tableau = make_tableau(m, q);
        x = sentinel();
        EXPECT_FALSE(lemke::solve(x, tableau, 15));
        EXPECT_EQ(x[0], -12345.0);
        ASSERT_TRUE(lemke::solve(x, tableau, 16));
        expect_lcp_solution(m, q, x, 1e-9);
    }

    TEST(LemkePivotLimit, DefaultLimitStopsAProblemLongerThanItsRowsAllow)
    {
        ASSERT_EQ(tarn::tuning::lemke_pivots_per_row, 100u);
        rows m;
        std::vector<double> q;

        // 2^9 = 512 pivots fit within 100 per row (900).
        make_long_problem(9, m, q);
        matrix x = sentinel();
        ASSERT_TRUE(lemke::solve(x, make_tableau(m, q)));
        expect_lcp_solution(m, q, x, 1e-6);

        // 2^10 = 1024 pivots exceed 100 per row (1000): the call gives up,
        // although a larger budget would solve it.
        make_long_problem(10, m, q);
        const matrix tableau = make_tableau(m, q);
        x = sentinel();
        EXPECT_FALSE(lemke::solve(x, tableau));
        EXPECT_EQ(x[0], -12345.0);
        ASSERT_TRUE(lemke::solve(x, tableau, 1024));
        expect_lcp_solution(m, q, x, 1e-6);
    }
}
