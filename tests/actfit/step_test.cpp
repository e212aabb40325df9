// One Newton step of actfit on a single Q row or F column: the constraint
// rows it builds and, on random subproblems, agreement with
// an independent solution of the same quadratic program found by trying
// every set of active rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "actfit/active_set_step.hpp"
#include "lemfit/lemke_step.hpp"
#include "qf/step_rules.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_active_set_step<double> step;

    /// The margin the improver hands an F step for these options.
    double margin_of(std::size_t forced_rows, bool frequency_bounds, std::size_t individuals)
    {
        return tarn::basic_step_rules<double>::f_step_margin(frequency_bounds, forced_rows, individuals);
    }

    matrix column(std::initializer_list<double> cells)
    {
        matrix out(cells.size(), 1);
        std::size_t n = 0;
        for (const double cell : cells)
            out[n++] = cell;
        return out;
    }

    std::string cells(const matrix& m)
    {
        std::ostringstream out;
        out.precision(17);
        for (std::size_t n = 0; n < m.get_length(); ++n)
            out << (n == 0 ? "" : " ") << m[n];
        return out.str();
    }

    // ---- the reference solver -------------------------------------------

    /// Solves the square system m y = r by Gaussian elimination with partial
    /// pivoting, written out here so that the check does not share LAPACK
    /// with the code under test. Returns false when a pivot vanishes.
    bool solve_dense(std::vector<std::vector<double>> m, std::vector<double> r, std::vector<double>& y)
    {
        const std::size_t n = r.size();
        for (std::size_t col = 0; col < n; ++col)
        {
            std::size_t pivot = col;
            for (std::size_t row = col + 1; row < n; ++row)
                if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                    pivot = row;
            if (std::fabs(m[pivot][col]) < 1e-12)
                return false;
            std::swap(m[pivot], m[col]);
            std::swap(r[pivot], r[col]);
            for (std::size_t row = col + 1; row < n; ++row)
            {
                const double factor = m[row][col] / m[col][col];
                for (std::size_t k = col; k < n; ++k)
                    m[row][k] -= factor * m[col][k];
                r[row] -= factor * r[col];
            }
        }
        y.assign(n, 0.0);
        for (std::size_t row = n; row-- > 0;)
        {
            double sum = r[row];
            for (std::size_t k = row + 1; k < n; ++k)
                sum -= m[row][k] * y[k];
            y[row] = sum / m[row][row];
        }
        return true;
    }

    /// The maximiser of g.d + 1/2 d'Hd subject to A d <= b (equality on the
    /// fixed rows), for negative definite H: the one set of active rows whose
    /// equality-constrained maximiser is feasible and whose multipliers all
    /// have the sign of a holding constraint. Every subset is tried.
    bool enumerate_kkt(const matrix& a, const matrix& b, const matrix& h, const matrix& g,
                       const std::vector<std::size_t>& fixed, matrix& best)
    {
        const std::size_t n = a.get_width();
        const std::size_t inequality_rows = a.get_height() - fixed.size();
        const double tol = 1e-9;
        for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << inequality_rows); ++mask)
        {
            std::vector<std::size_t> rows;
            for (std::size_t i = 0; i < inequality_rows; ++i)
                if (mask & (std::uint64_t(1) << i))
                    rows.push_back(i);
            if (rows.size() + fixed.size() > n)
                continue;
            const std::size_t active = rows.size();
            rows.insert(rows.end(), fixed.begin(), fixed.end());
            const std::size_t order = n + rows.size();
            std::vector<std::vector<double>> m(order, std::vector<double>(order, 0.0));
            std::vector<double> r(order, 0.0);
            for (std::size_t i = 0; i < n; ++i)
            {
                for (std::size_t k = 0; k < n; ++k)
                    m[i][k] = h(i, k);
                for (std::size_t s = 0; s < rows.size(); ++s)
                    m[i][n + s] = a(rows[s], i);
                r[i] = -g[i];
            }
            for (std::size_t s = 0; s < rows.size(); ++s)
            {
                for (std::size_t k = 0; k < n; ++k)
                    m[n + s][k] = a(rows[s], k);
                r[n + s] = b[rows[s]];
            }
            std::vector<double> y;
            if (!solve_dense(m, r, y))
                continue;
            bool ok = true;
            for (std::size_t s = 0; s < active && ok; ++s)
                ok = y[n + s] <= tol;   // a holding row of a maximisation
            for (std::size_t i = 0; i < inequality_rows && ok; ++i)
            {
                double lhs = 0.0;
                for (std::size_t k = 0; k < n; ++k)
                    lhs += a(i, k) * y[k];
                ok = lhs <= b[i] + tol;
            }
            if (!ok)
                continue;
            best = matrix(n, 1);
            for (std::size_t k = 0; k < n; ++k)
                best[k] = y[k];
            return true;
        }
        return false;
    }

    // ---- random subproblems -------------------------------------------------

    struct subproblem
    {
        matrix v;
        matrix g;
        matrix h;
    };

    double uniform(std::mt19937_64& engine, double lo, double hi)
    {
        return lo + (hi - lo) * (static_cast<double>(engine() >> 11) * (1.0 / 9007199254740992.0));
    }

    /// H = -(M'M + 0.05 I) is negative definite; g is scaled so that the
    /// unconstrained step sometimes stays inside the box and often not. A Q
    /// row sums to 1, with now and then a cell near 0.
    subproblem random_subproblem(std::mt19937_64& engine, std::size_t k_count, bool q_row)
    {
        subproblem p;
        p.v = matrix(k_count, 1);
        double sum = 0.0;
        for (std::size_t k = 0; k < k_count; ++k)
        {
            p.v[k] = uniform(engine, 0.0, 1.0) < 0.2 ? 1e-6 : uniform(engine, 0.01, 0.99);
            sum += p.v[k];
        }
        if (q_row)
            for (std::size_t k = 0; k < k_count; ++k)
                p.v[k] /= sum;
        matrix m(k_count, k_count);
        for (std::size_t n = 0; n < m.get_length(); ++n)
            m[n] = uniform(engine, -2.0, 2.0);
        p.h = matrix(k_count, k_count);
        for (std::size_t r = 0; r < k_count; ++r)
        {
            for (std::size_t c = 0; c < k_count; ++c)
            {
                double cell = r == c ? 0.05 : 0.0;
                for (std::size_t k = 0; k < k_count; ++k)
                    cell += m(k, r) * m(k, c);
                p.h(r, c) = -cell;
            }
        }
        const double scale = std::pow(10.0, uniform(engine, -1.0, 1.5));
        p.g = matrix(k_count, 1);
        for (std::size_t k = 0; k < k_count; ++k)
            p.g[k] = scale * uniform(engine, -1.0, 1.0);
        return p;
    }

    /// One random subproblem with its bounds: for a Q row (variant 1)
    /// population bounds that hold v; for an F column forced leading rows
    /// (variant 1) or frequency bounds (variant 2).
    struct bounded_subproblem : subproblem
    {
        bool q_row = false;
        std::size_t variant = 0;
        matrix bounds;
        std::size_t forced_rows = 0;
        bool frequency_bounds = false;
        std::size_t individuals = 9;

        const matrix* get_bounds() const { return variant == 1 ? &bounds : nullptr; }

        std::string describe(std::size_t trial) const
        {
            std::ostringstream out;
            out << "trial " << trial << (q_row ? " Q" : " F") << " K " << v.get_length() << " variant " << variant
                << "\nv " << cells(v) << "\ng " << cells(g) << "\nH " << cells(h) << "\nbounds " << cells(bounds);
            return out.str();
        }

        /// The program handed to the solver, for the reference.
        void create_constraints(matrix& a, matrix& b, std::vector<std::size_t>& fixed) const
        {
            fixed.clear();
            if (q_row)
            {
                step::create_q_constraints(v, get_bounds(), a, b);
                fixed.push_back(2 * v.get_length());
            }
            else
            {
                step::create_f_constraints(v, forced_rows, margin_of(forced_rows, frequency_bounds, individuals), a,
                                           b);
            }
        }

        /// v + d from the step under test, before any clamp.
        matrix solve_active_set() const
        {
            return q_row ? step::solve_q(v, g, h, get_bounds())
                         : step::solve_f(v, g, h, forced_rows, margin_of(forced_rows, frequency_bounds, individuals));
        }
    };

    bounded_subproblem random_bounded_subproblem(std::mt19937_64& engine, std::size_t trial)
    {
        bounded_subproblem p;
        p.q_row = trial % 2 == 0;
        p.variant = (trial / 8) % 3;
        const std::size_t k_count = 2 + (trial / 2) % 4;
        static_cast<subproblem&>(p) = random_subproblem(engine, k_count, p.q_row);
        p.bounds = matrix(2 * k_count, 1);
        for (std::size_t k = 0; k < k_count; ++k)
        {
            p.bounds[k] = p.v[k] * uniform(engine, 0.0, 1.0);
            p.bounds[k_count + k] = p.v[k] + (1.0 - p.v[k]) * uniform(engine, 0.0, 1.0);
        }
        p.forced_rows = !p.q_row && p.variant == 1 ? 1 : 0;
        p.frequency_bounds = !p.q_row && p.variant == 2;
        return p;
    }

    /// The largest amount by which the step d breaks a row of A d <= b (or
    /// misses an equality row).
    double worst_violation(const matrix& a, const matrix& b, const std::vector<std::size_t>& fixed, const matrix& d)
    {
        double worst = 0.0;
        for (std::size_t i = 0; i < a.get_height(); ++i)
        {
            double lhs = 0.0;
            for (std::size_t k = 0; k < a.get_width(); ++k)
                lhs += a(i, k) * d[k];
            const bool equality = std::find(fixed.begin(), fixed.end(), i) != fixed.end();
            worst = std::max(worst, equality ? std::fabs(lhs - b[i]) : lhs - b[i]);
        }
        return worst;
    }

    double model(const matrix& g, const matrix& h, const matrix& d)
    {
        double value = 0.0;
        for (std::size_t r = 0; r < d.get_length(); ++r)
        {
            value += g[r] * d[r];
            for (std::size_t c = 0; c < d.get_length(); ++c)
                value += 0.5 * d[r] * h(r, c) * d[c];
        }
        return value;
    }
}

TEST(active_set_step, q_constraints_are_the_box_and_one_equality_row)
{
    const matrix v = column({0.2, 0.8});
    matrix a;
    matrix b;
    step::create_q_constraints(v, nullptr, a, b);
    EXPECT_EQ(a.str(), "5 2\n-1\t0\n0\t-1\n1\t0\n0\t1\n1\t1\n");
    EXPECT_EQ(cells(b), "0.20000000000000001 0.80000000000000004 0.80000000000000004 0.19999999999999996 0");
}

TEST(active_set_step, forced_grouping_narrows_the_q_box_to_the_population_bounds)
{
    // Minimums 0.1 and 0.3, maximums 0.6 and 0.9: the step may move v_0 by
    // -0.1 .. +0.4 and v_1 by -0.2 .. +0.4.
    const matrix v = column({0.2, 0.5});
    const matrix bounds = column({0.1, 0.3, 0.6, 0.9});
    matrix a;
    matrix b;
    step::create_q_constraints(v, &bounds, a, b);
    ASSERT_EQ(b.get_height(), 5u);
    EXPECT_EQ(b[0], 0.2 - 0.1);
    EXPECT_EQ(b[1], 0.5 - 0.3);
    EXPECT_EQ(b[2], (0.6 - 1.0) + (1.0 - 0.2));
    EXPECT_EQ(b[3], (0.9 - 1.0) + (1.0 - 0.5));
    EXPECT_EQ(b[4], 0.0);
}

TEST(active_set_step, f_constraints_with_fin_force_and_frequency_bounds)
{
    const matrix v = column({0.25, 0.5, 0.75});
    struct case_t
    {
        const char* what;
        std::size_t forced_rows;
        bool frequency_bounds;
        std::vector<double> expected;
    };
    const double e = 1.0 / 21.0;   // I = 10
    const std::vector<case_t> cases = {
        {"plain box", 0, false, {0.25, 0.5, 0.75, 0.75, 0.5, 0.25}},
        {"two forced rows", 2, false, {0, 0, 0.75, 0, 0, 0.25}},
        {"forced rows take precedence over the bounds", 1, true, {0, 0.5, 0.75, 0, 0.5, 0.25}},
        {"frequency bounds", 0, true, {0.25 - e, 0.5 - e, 0.75 - e, 0.75 - e, 0.5 - e, 0.25 - e}},
    };
    for (const case_t& c : cases)
    {
        matrix a;
        matrix b;
        step::create_f_constraints(v, c.forced_rows, margin_of(c.forced_rows, c.frequency_bounds, 10), a, b);
        EXPECT_EQ(a.str(), "6 3\n-1\t0\t0\n0\t-1\t0\n0\t0\t-1\n1\t0\t0\n0\t1\t0\n0\t0\t1\n") << c.what;
        ASSERT_EQ(b.get_length(), c.expected.size()) << c.what;
        for (std::size_t n = 0; n < c.expected.size(); ++n)
            EXPECT_EQ(b[n], c.expected[n]) << c.what << " row " << n;
    }
}

TEST(active_set_step, q_row_with_an_interior_maximiser_moves_onto_it)
{
    // With H = -I and g = (0.1, -0.1) the maximiser under sum d = 0 is
    // d = (0.1, -0.1), well inside the simplex from (0.5, 0.5).
    const matrix v = column({0.5, 0.5});
    const matrix g = column({0.1, -0.1});
    matrix h(2, 2);
    h.fill(0.0);
    h(0, 0) = -1.0;
    h(1, 1) = -1.0;
    const matrix next = step::step_q(v, g, h, nullptr);
    EXPECT_NEAR(next[0], 0.6, 1e-15);
    EXPECT_NEAR(next[1], 0.4, 1e-15);
    EXPECT_NEAR(next[0] + next[1], 1.0, 1e-15);
}

TEST(active_set_step, starts_component_zero_on_its_lower_bound)
{
    // Flat model (g = 0, H = -I): the best step is 0, so component 0 must be
    // moved off its starting bound again. The result depends on that release.
    const matrix v = column({0.3, 0.7});
    matrix a;
    matrix b;
    step::create_f_constraints(v, 0, margin_of(0, false, 5), a, b);
    matrix h(2, 2);
    h.fill(0.0);
    h(0, 0) = -1.0;
    h(1, 1) = -1.0;
    const matrix d = step::solve_step(a, b, column({0, 0}), h, step::fixed_active_set);
    EXPECT_NEAR(d[0], 0.0, 1e-15);
    EXPECT_NEAR(d[1], 0.0, 1e-15);
    // Pushed down hard, component 0 ends on its lower bound 0.3 below v.
    const matrix down = step::solve_step(a, b, column({-10, 0}), h, step::fixed_active_set);
    EXPECT_NEAR(down[0], -0.3, 1e-15);
    EXPECT_NEAR(down[1], 0.0, 1e-15);
}

TEST(active_set_step, component_zero_pushed_down_ends_on_its_lower_bound)
{
    // The start's bound for component 0 is 0, e = 1 / (2 I + 1) with
    // frequency bounds, or the population minimum; a model that pushes
    // component 0 down hard keeps it there. H = -I, g = (-10, 0, 10) for F
    // and (-10, 5, 5) for Q.
    const double e = 1.0 / 21.0;
    const matrix v = column({0.3, 0.3, 0.4});
    const matrix bounds = column({0.2, 0, 0, 1, 1, 1});
    matrix h(3, 3);
    h.fill(0.0);
    for (std::size_t k = 0; k < 3; ++k)
        h(k, k) = -1.0;
    struct case_t
    {
        const char* what;
        matrix next;
        double bound;
    };
    const std::vector<case_t> cases = {
        {"F column", step::solve_f(v, column({-10, 0, 10}), h, 0, margin_of(0, false, 10)), 0.0},
        {"F column with frequency bounds", step::solve_f(v, column({-10, 0, 10}), h, 0, margin_of(0, true, 10)), e},
        {"Q row", step::solve_q(v, column({-10, 5, 5}), h, nullptr), 0.0},
        {"Q row with a population minimum", step::solve_q(v, column({-10, 5, 5}), h, &bounds), 0.2},
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(c.next[0], c.bound, 1e-14) << c.what;
}

TEST(active_set_step, fin_force_rows_do_not_move)
{
    // Only row 0 is forced; the others follow the model freely.
    const matrix v = column({0.4, 0.5, 0.6});
    matrix h(3, 3);
    h.fill(0.0);
    for (std::size_t k = 0; k < 3; ++k)
        h(k, k) = -2.0;
    h(0, 1) = h(1, 0) = 0.5;
    const matrix g = column({1.0, 0.2, -0.2});
    const matrix next = step::step_f(v, g, h, 1, margin_of(1, false, 10));
    EXPECT_EQ(next[0], 0.4);
    // d_0 = 0, then -2 d_1 + 0.2 = 0 and -2 d_2 - 0.2 = 0.
    EXPECT_NEAR(next[1], 0.6, 1e-12);
    EXPECT_NEAR(next[2], 0.5, 1e-12);
}

TEST(active_set_step, random_subproblems_reach_the_optimum_found_by_enumeration)
{
    // Both shapes with every kind of extra bound, K = 2 .. 5. A column with
    // forced rows is the one designed exception: its forced steps are zero
    // only up to rounding, the strict violation test may then list such a
    // row, which cannot block, and the method stops where it stands. There
    // the result must still be feasible, keep the forced values, and lie
    // between the zero step and the optimum in model value.
    std::mt19937_64 engine(424242);
    std::size_t stopped_short = 0;
    for (std::size_t trial = 0; trial < 3000; ++trial)
    {
        const bounded_subproblem p = random_bounded_subproblem(engine, trial);
        const std::size_t k_count = p.v.get_length();
        matrix a;
        matrix b;
        std::vector<std::size_t> fixed;
        p.create_constraints(a, b, fixed);
        matrix expected;
        ASSERT_TRUE(enumerate_kkt(a, b, p.h, p.g, fixed, expected)) << p.describe(trial);
        const matrix next = p.solve_active_set();
        matrix d(next);
        d -= p.v;
        if (p.forced_rows > 0)
        {
            EXPECT_LE(worst_violation(a, b, fixed, d), 1e-12) << p.describe(trial);
            EXPECT_NEAR(next[0], p.v[0], 1e-12) << p.describe(trial);
            matrix zero(k_count, 1);
            zero.fill(0.0);
            EXPECT_GE(model(p.g, p.h, d), model(p.g, p.h, zero) - 1e-12) << p.describe(trial);
            EXPECT_LE(model(p.g, p.h, d), model(p.g, p.h, expected) + 1e-12) << p.describe(trial);
            for (std::size_t k = 0; k < k_count; ++k)
                if (std::fabs(d[k] - expected[k]) > 1e-9)
                {
                    ++stopped_short;
                    break;
                }
            continue;
        }
        for (std::size_t k = 0; k < k_count; ++k)
            ASSERT_NEAR(d[k], expected[k], 1e-9)
                << p.describe(trial) << "\nactive-set " << cells(d) << "\nenumerated " << cells(expected)
                << "\nmodel " << model(p.g, p.h, d) << " vs " << model(p.g, p.h, expected);
    }
    std::printf("forced-row columns that stopped short of the optimum: %zu of 500\n", stopped_short);
}

TEST(active_set_step, random_subproblems_agree_with_the_lemke_step_where_it_succeeds)
{
    // The same quadratic model under the same bounds, solved by lemfit's
    // Lemke step and by this one, compared before any clamp. Columns with
    // forced rows are left to the test above: this step may stop short there
    // by design.
    std::mt19937_64 engine(777);
    std::size_t solved = 0;
    std::size_t tried = 0;
    for (std::size_t trial = 0; trial < 3000; ++trial)
    {
        const bounded_subproblem p = random_bounded_subproblem(engine, trial);
        if (p.forced_rows > 0)
            continue;
        ++tried;
        matrix lemke;
        const bool ok = p.q_row
            ? tarn::basic_lemke_step<double>::solve_q(p.v, p.g, p.h, p.get_bounds(), lemke)
            : tarn::basic_lemke_step<double>::solve_f(
                  p.v, p.g, p.h, 0, margin_of(0, p.frequency_bounds, p.individuals), lemke);
        if (!ok)
            continue;
        ++solved;
        const matrix active = p.solve_active_set();
        for (std::size_t k = 0; k < p.v.get_length(); ++k)
            ASSERT_NEAR(active[k], lemke[k], 1e-8)
                << p.describe(trial) << "\nactive-set " << cells(active) << "\nLemke " << cells(lemke);
    }
    // Lemke gives up now and then by design (a pivot under 1e-6, a ray);
    // most problems must have been compared all the same.
    EXPECT_GT(solved, tried / 2) << solved << " of " << tried;
}

TEST(active_set_step, q_row_with_population_bounds_stays_inside_them)
{
    // Found by the comparison with Lemke: started with component 0 on its
    // bound, off the equality row, the method reached a full working set
    // whose candidate broke the maximum of component 1 by 0.04 and accepted
    // it. From the zero step it ends on the maximiser, on that maximum.
    const matrix v = column({0.44932708284371192, 0.13808279375103161, 0.41259012340525641});
    const matrix g = column({-0.096832032251765843, 3.7739823188834385, -0.29907231303194121});
    matrix h(3, 3);
    const double hessian[] = {-3.9062492307260923, 0.49778184973214223, -1.5521315173195929,
                              0.49778184973214223, -3.1421554524902309, 1.081224136534477,
                              -1.5521315173195929, 1.081224136534477,  -2.074350568696866};
    for (std::size_t n = 0; n < 9; ++n)
        h[n] = hessian[n];
    const matrix bounds = column({0.21769407430032264, 0.13503741214585843, 0.33526657176634234,
                                  0.63434025977160502, 0.40756408213017348, 0.44003817278649437});
    const matrix next = step::solve_q(v, g, h, &bounds);
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_GE(next[k], bounds[k] - 1e-12) << k;
        EXPECT_LE(next[k], bounds[3 + k] + 1e-12) << k;
    }
    EXPECT_NEAR(next[0], 0.25716934610348519, 1e-12);
    EXPECT_NEAR(next[1], 0.40756408213017348, 1e-12);
    EXPECT_NEAR(next[2], 0.33526657176634234, 1e-12);
    EXPECT_NEAR(next[0] + next[1] + next[2], 1.0, 1e-12);
}

TEST(active_set_step, f_column_with_a_forced_row_may_stop_short_as_designed)
{
    // Row 0 is forced. Depending on the last bit of its solve, its step can
    // come out as about 2e-18, which breaks the forced row d_0 <= 0 strictly
    // but moves along it by less than 1e-6, so the row cannot block and the
    // method stops before the optimum (whose second value is 0.7204); with
    // other rounding it reaches the optimum. Either way the result is
    // feasible, the forced row stays, and it is no worse than not moving.
    const matrix v = column({9.9999999999999995e-07, 0.7648128741021436, 0.038129340315040151});
    const matrix g = column({-1.3758984024993801, -0.18048856778868005, -3.3854575204614341});
    matrix h(3, 3);
    const double hessian[] = {-1.3425390986421792, 1.3435103601762357,  1.357742924096893,
                              1.3435103601762357,  -4.326828098636029,  0.30940206719536323,
                              1.357742924096893,   0.30940206719536323, -2.5431667428223976};
    for (std::size_t n = 0; n < 9; ++n)
        h[n] = hessian[n];
    const matrix next = step::solve_f(v, g, h, 1, margin_of(1, false, 9));
    EXPECT_NEAR(next[0], v[0], 1e-15);
    EXPECT_NEAR(next[2], 0.0, 1e-15);
    EXPECT_GT(next[1], 0.72037249881578447 - 1e-9);
    EXPECT_LT(next[1], v[1]);
    double model = 0;
    for (std::size_t r = 0; r < 3; ++r)
    {
        const double dr = next[r] - v[r];
        model += g[r] * dr;
        for (std::size_t c = 0; c < 3; ++c)
            model += 0.5 * dr * h(r, c) * (next[c] - v[c]);
    }
    EXPECT_GE(model, 0.0) << "worse than not moving";
    matrix lemke;
    ASSERT_TRUE(tarn::basic_lemke_step<double>::solve_f(v, g, h, 1, 0.0, lemke));
    EXPECT_NEAR(lemke[1], 0.72037249881578447, 1e-9);
}

TEST(active_set_step, downhill_means_clearly_below_zero_for_the_size_of_the_terms)
{
    // Model g.d + d'Hd/2 with H = -I: its terms' size is sum |g_k d_k| plus
    // sum d_k^2 / 2.
    matrix h(2, 2);
    h.fill(0.0);
    h(0, 0) = -1.0;
    h(1, 1) = -1.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t
    {
        const char* what;
        std::vector<double> g;
        std::vector<double> d;
        bool downhill;
    };
    const std::vector<case_t> cases = {
        {"zero step", {1, 1}, {0, 0}, false},
        {"uphill", {1, 0}, {0.5, 0}, false},
        {"plainly downhill", {-1, 0}, {0.5, 0}, true},
        {"downhill by rounding only", {1, 0}, {2.0 * (1 + 1e-9), 0}, false},
        {"downhill by a millionth of the terms", {1, 0}, {2.0 * (1 + 4e-6), 0}, true},
        {"NaN step", {1, 0}, {nan, 0}, false},
    };
    for (const case_t& c : cases)
    {
        matrix g(2, 1);
        matrix d(2, 1);
        for (std::size_t k = 0; k < 2; ++k)
        {
            g[k] = c.g[k];
            d[k] = c.d[k];
        }
        EXPECT_EQ(step::is_downhill(g, h, d), c.downhill) << c.what;
    }
}

TEST(active_set_step, zero_step_is_allowed_when_every_row_holds_at_zero)
{
    struct case_t
    {
        const char* what;
        std::vector<double> b;
        std::vector<std::size_t> fixed;
        bool allowed;
    };
    const std::vector<case_t> cases = {
        {"box", {0.2, 0.8, 0.8, 0.2}, {}, true},
        {"on a bound", {0, 0.8, 1, 0.2}, {}, true},
        {"a value below its frequency bound", {-0.01, 0.8, 0.8, 0.2}, {}, false},
        {"a value on its bound but for rounding", {-5.6e-17, 0.8, 0.8, 0.2}, {}, true},
        {"an upper bound met but for rounding", {0.2, 0.8, -3.3e-16, 0.2}, {}, true},
        {"below its bound by more than rounding", {-1e-14, 0.8, 0.8, 0.2}, {}, false},
        {"Q row", {0.2, 0.8, 0.8, 0.2, 0}, {4}, true},
        {"equality not met at zero", {0.2, 0.8, 0.8, 0.2, 1e-9}, {4}, false},
        {"NaN bound", {std::numeric_limits<double>::quiet_NaN(), 0.8, 0.8, 0.2}, {}, false},
    };
    for (const case_t& c : cases)
    {
        matrix b(c.b.size(), 1);
        for (std::size_t n = 0; n < c.b.size(); ++n)
            b[n] = c.b[n];
        EXPECT_EQ(step::allows_zero_step(b, c.fixed), c.allowed) << c.what;
    }
}

TEST(active_set_step, column_left_on_its_frequency_bound_by_rounding_still_keeps_a_downhill_step_out)
{
    // The downhill column below, with its third value left by the previous
    // step on the frequency bound but for one unit of rounding under it: the
    // slack of that bound is then -1.4e-17 rather than 0, and the exact test
    // took that as "not moving is not allowed" and kept the downhill step.
    const std::size_t individuals = 60;
    const double margin = tarn::basic_step_rules<double>::frequency_margin(individuals);
    const matrix v = column({0.85594110838928705, 0.36925960110700251, std::nextafter(margin, 0.0)});
    const matrix g = column({-0.80032197166381458, 0.54079232675917399, -7.9802664846614988});
    matrix h(3, 3);
    const double hessian[] = {-155.00849326516399, -26.202604569944892, -18.731559130007465,
                              -26.202604569944892, -130.00337417307838, -45.873365218211447,
                              -18.731559130007465, -45.873365218211447, -9.8404648720382415};
    for (std::size_t n = 0; n < 9; ++n)
        h[n] = hessian[n];
    matrix a;
    matrix b;
    step::create_f_constraints(v, 0, margin_of(0, true, individuals), a, b);
    ASSERT_LT(b[2], 0.0);
    matrix x(3, 1);
    x.fill(0.0);
    x[0] = -b[0];
    std::vector<std::size_t> working{0};
    tarn::basic_actfit<double>::loop_over_active_set(b, a, h, g, step::fixed_active_set, working, x);
    ASSERT_TRUE(step::is_downhill(g, h, x));

    const matrix next = step::step_f(v, g, h, 0, margin_of(0, true, individuals));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(next[k], v[k]) << k;
}

TEST(active_set_step, column_whose_solve_goes_downhill_keeps_its_values)
{
    // An F column of a likelihood genotype matrix in a real run: its Hessian
    // has one direction of positive curvature, and the method stops on a
    // stationary point whose model value is -4.6, far below not moving.
    // Taken, that step cost 57 log-likelihood units and started a cycle.
    const matrix v = column({0.85594110838928705, 0.36925960110700251, 9.9999999999999995e-07});
    const matrix g = column({-0.80032197166381458, 0.54079232675917399, -7.9802664846614988});
    matrix h(3, 3);
    const double hessian[] = {-155.00849326516399, -26.202604569944892, -18.731559130007465,
                              -26.202604569944892, -130.00337417307838, -45.873365218211447,
                              -18.731559130007465, -45.873365218211447, -9.8404648720382415};
    for (std::size_t n = 0; n < 9; ++n)
        h[n] = hessian[n];

    matrix a;
    matrix b;
    step::create_f_constraints(v, 0, margin_of(0, false, 60), a, b);
    matrix x(3, 1);
    x.fill(0.0);
    x[0] = -b[0];
    std::vector<std::size_t> working{0};
    tarn::basic_actfit<double>::loop_over_active_set(b, a, h, g, step::fixed_active_set, working, x);
    EXPECT_NEAR(model(g, h, x), -4.63586, 1e-5);
    EXPECT_TRUE(step::is_downhill(g, h, x));

    const matrix next = step::step_f(v, g, h, 0, margin_of(0, false, 60));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(next[k], v[k]) << k;
    // Lemke finds an uphill point here; the active-set method cannot, and
    // not moving is the best it can safely do.
    matrix lemke;
    ASSERT_TRUE(tarn::basic_lemke_step<double>::solve_f(v, g, h, 0, 0.0, lemke));
    lemke -= v;
    EXPECT_GT(model(g, h, lemke), 0.0);
}
