// lemfit's improver: every Q row and F column is the Lemke step of its own
// subproblem, built from the inputs of the call and nothing else.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "lemfit/lemke_step.hpp"
#include "qf/step_rules.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/improver.hpp"
#include "sim/simulator.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    using step = tarn::basic_lemke_step<double>;
    using improver = tarn::basic_improver<double>;
    using sim = tarn::test::basic_simulator<double>;

    /// G from a simulated population, and a current Q and F that are not the
    /// truth (drawn from another seed), with fb, qfa and qfb as the driver
    /// keeps them.
    struct state
    {
        tarn::basic_discrete_genotype_matrix<double> g;
        // These five belong together: fb is 1 - f, qfa is q times f and qfb is q times fb. Whoever
        // changes q or f must call update() before passing the state on, or the derivatives mix
        // old and new values.
        matrix q, f, fb, qfa, qfb;

        state(std::size_t individuals, std::size_t markers, std::size_t k)
        {
            sim::options truth;
            truth.individuals = individuals;
            truth.markers = markers;
            truth.components = k;
            truth.missing_rate = 0.05;
            const sim::data data = sim::create(truth);
            g = tarn::basic_discrete_genotype_matrix<double>(data.g);

            // Starting from a copy of truth keeps the sizes equal, so the second q and f fit g.
            // Only those two are taken from the second simulation; its genotypes are dropped.
            sim::options start = truth;
            start.seed = 99;
            start.dominant_min = 0.4;
            start.dominant_max = 0.6;
            start.f_min = 0.2;
            start.f_max = 0.8;
            const sim::data other = sim::create(start);
            q = other.q;
            f = other.f;
            update();
        }

        // Both products need f and fb in their final form, so fb is filled first. As f + fb is 1
        // in every cell, qfa + qfb gives the row sum of q, which is 1 for a normalised row.
        void update()
        {
            fb = f;
            for (std::size_t n = 0; n < fb.get_length(); ++n)
                fb[n] = 1.0 - f[n];
            qfa = matrix::multiply(q, f);
            qfb = matrix::multiply(q, fb);
        }
    };

    // The row comes back as a k x 1 column, the shape in which the step functions are given their
    // current point.
    matrix row_of(const matrix& m, std::size_t i)
    {
        matrix v(m.get_width(), 1);
        for (std::size_t c = 0; c < m.get_width(); ++c)
            v[c] = m(i, c);
        return v;
    }

    matrix column_of(const matrix& m, std::size_t j)
    {
        matrix v(m.get_height(), 1);
        for (std::size_t r = 0; r < m.get_height(); ++r)
            v[r] = m(r, j);
        return v;
    }

    // Comparison is exact, with no tolerance, so both sides must have done the same arithmetic in
    // the same order. The size strings are compared first because a 2 x 3 and a 3 x 2 matrix have
    // equal lengths and would pass the cell loop. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void expect_same(const matrix& a, const matrix& b)
    {
        ASSERT_EQ(a.get_size_str(), b.get_size_str());
        for (std::size_t n = 0; n < a.get_length(); ++n)
            ASSERT_EQ(a[n], b[n]) << "cell " << n;
    }

    TEST(LemfitImprover, QRowsAreIndependentStepsFromTheCallsInputs)
    {
        state s(12, 40, 3);
        // A full copy taken before the call, to show that improve_q returns its result without
        // writing to the q and qfa it was given.
        const state before = s;
        const matrix result = improver::improve_q(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, nullptr);
        expect_same(s.q, before.q);
        expect_same(s.qfa, before.qfa);
        ASSERT_EQ(result.get_size_str(), "[12x3]");

        matrix gradient(3, 1), hessian(3, 3);
        std::size_t moved = 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < 12; ++i)
        {
            SCOPED_TRACE("row " + std::to_string(i));
            const matrix v = row_of(s.q, i);
            // The derivatives are taken at the old s.q and its products, never at rows already in
            // result, so a row that depended on an earlier row's new value would differ here.
            s.g.compute_derivatives_q(s.q, s.f, s.fb, s.qfa, s.qfb, i, gradient, hessian);
            expect_same(row_of(result, i), step::step_q(v, gradient, hessian, nullptr));

            // step_q above gives only the final row, so solve_q is called again to learn whether
            // the solver succeeded and which of the two outcomes to expect.
            matrix solved;
            if (step::solve_q(v, gradient, hessian, nullptr, solved))
                ++moved;
            else
            {
                // A failed solve keeps the row, clamped and rescaled.
                matrix same = v;
                tarn::basic_step_rules<double>::normalise_q(same);
                expect_same(row_of(result, i), same);
                ++kept;
            }
            double total = 0.0;
            for (std::size_t c = 0; c < 3; ++c)
            {
                // The limits are strict although a solution may lie exactly on 0 or 1: the clamp
                // has to lift such a cell off the edge, and the rescaling then has to bring the
                // sum back to 1.
                EXPECT_GT(result(i, c), 0.0);
                EXPECT_LT(result(i, c), 1.0);
                total += result(i, c);
            }
            EXPECT_NEAR(total, 1.0, 1e-15);
        }
        // If every solve failed, each row would merely be its normalised input and the checks
        // above would still pass, so at least one real step is required.
        EXPECT_GT(moved, 0u) << "no row was solved, so the comparison shows nothing";
        (void)kept;
    }

    TEST(LemfitImprover, ForcedGroupingBoundsEachRowByItsPopulation)
    {
        state s(12, 40, 3);
        tarn::test::temp_dir dir;
        // Population p keeps component p at 0.5 or more and each other
        // component at 0.3 or less; individual i belongs to population i mod 3.
        const std::string path = dir.write("grouping.txt",
                                           "# three populations\n12 3\n0 1 2 0 1 2 0 1 2 0 1 2\n"
                                           "6 1\n0.5 0 0 1 0.3 0.3\n"
                                           "6 1\n0 0.5 0 0.3 1 0.3\n"
                                           "6 1\n0 0 0.5 0.3 0.3 1\n");
        const tarn::basic_forced_grouping<double> grouping(path.c_str());
        const matrix result = improver::improve_q(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, &grouping);

        matrix gradient(3, 1), hessian(3, 3);
        std::size_t checked = 0;
        for (std::size_t i = 0; i < 12; ++i)
        {
            SCOPED_TRACE("row " + std::to_string(i));
            // A bounds vector holds the three lower limits first and the three upper limits after
            // them, hence bounds[c] and bounds[3 + c]. Row 4, for example, has 4 % 3 = 1, so
            // component 1 must lie in [0.5, 1] and the other two in [0, 0.3]. The index i % 3
            // repeats the 0 1 2 pattern of the file's third line and must change with it.
            const matrix& bounds = grouping.b_vectors[i % 3];
            const matrix v = row_of(s.q, i);
            s.g.compute_derivatives_q(s.q, s.f, s.fb, s.qfa, s.qfb, i, gradient, hessian);
            expect_same(row_of(result, i), step::step_q(v, gradient, hessian, &bounds));

            matrix solved;
            // A failed solve keeps the starting row, which was drawn without regard to the
            // grouping and may break its bounds, so the limits are checked on solved rows only.
            if (!step::solve_q(v, gradient, hessian, &bounds, solved))
                continue;
            ++checked;
            // The clamp and rescaling move a cell by a few 1e-6 at most.
            for (std::size_t c = 0; c < 3; ++c)
            {
                EXPECT_GE(solved[c], bounds[c] - 1e-12);
                EXPECT_LE(solved[c], bounds[3 + c] + 1e-12);
                EXPECT_GE(result(i, c), bounds[c] - 1e-5);
                EXPECT_LE(result(i, c), bounds[3 + c] + 1e-5);
            }
        }
        EXPECT_GT(checked, 0u);
    }

    TEST(LemfitImprover, FColumnsAreIndependentStepsFromTheCallsInputs)
    {
        state s(12, 40, 3);
        const state before = s;
        // With no fixed rows and the frequency bounds off, each column is limited only by the box
        // from 0 to 1.
        const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, nullptr, false);
        expect_same(s.f, before.f);
        expect_same(s.fb, before.fb);
        ASSERT_EQ(result.get_size_str(), "[3x40]");

        matrix gradient(3, 1), hessian(3, 3);
        for (std::size_t j = 0; j < 40; ++j)
        {
            SCOPED_TRACE("column " + std::to_string(j));
            s.g.compute_derivatives_f(s.q, s.f, s.fb, s.qfa, s.qfb, j, gradient, hessian);
            const matrix v = column_of(s.f, j);
            matrix solved;
            // Box-only columns have no opposite inequalities: all are solved.
            ASSERT_TRUE(step::solve_f(v, gradient, hessian, 0, 0.0, solved));
            // The column must equal the raw solution, not a corrected one: frequencies of one
            // marker need not sum to 1, so there is no rescaling as for Q. That is why the limits
            // below leave room for rounding and may be touched, unlike the strict ones for Q rows.
            expect_same(column_of(result, j), solved);
            for (std::size_t r = 0; r < 3; ++r)
            {
                EXPECT_GE(result(r, j), -1e-12);
                EXPECT_LE(result(r, j), 1.0 + 1e-12);
            }
        }
    }

    /// A state whose markers 0 and 1 carry only code 2 and only code 0, with
    /// frequencies 0.8 and 0.2 in every component. There the log-likelihood
    /// is 2 I log(f) (resp. 2 I log(1 - f)) along a common frequency, whose
    /// Newton step doubles f (resp. 1 - f): both steps leave [0, 1].
    state extreme_state()
    {
        state s(10, 12, 3);
        // The codes are edited in a separate matrix, so g has to be built again from it
        // afterwards. Writing all ten rows of both columns also replaces missing entries there,
        // without which the markers would not be uniform.
        tarn::char_matrix codes = s.g.get_matrix();
        for (std::size_t i = 0; i < 10; ++i)
        {
            codes(i, 0) = '2';
            codes(i, 1) = '0';
        }
        s.g = tarn::basic_discrete_genotype_matrix<double>(codes);
        for (std::size_t r = 0; r < 3; ++r)
        {
            s.f(r, 0) = 0.8;
            s.f(r, 1) = 0.2;
        }
        // The frequencies of two markers have changed, so fb, qfa and qfb are stale until this
        // call. Afterwards qfa is 0.8 throughout column 0 and 0.2 throughout column 1, up to
        // rounding, since each row of q sums to 1.
        s.update();
        return s;
    }

    TEST(LemfitImprover, FrequencyBoundsKeepColumnsWithinOneOverTwoIPlusOne)
    {
        const state s = extreme_state();
        const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, nullptr, true);
        // With I = 10 individuals the margin is 1 / (2 * 10 + 1), about 0.0476, so frequencies
        // must stay between about 0.0476 and 0.9524. The free steps would go to 1.6 for marker 0
        // and to -0.6 for marker 1, far enough out to press against either limit.
        const double e = 1.0 / 21.0;
        for (std::size_t n = 0; n < result.get_length(); ++n)
        {
            EXPECT_GE(result[n], e - 1e-12) << "cell " << n;
            EXPECT_LE(result[n], 1.0 - e + 1e-12) << "cell " << n;
        }
        // The extreme markers reach the bounds, so the bounds did the work.
        for (std::size_t r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(result(r, 0), 1.0 - e, 1e-12);
            EXPECT_NEAR(result(r, 1), e, 1e-12);
        }
        // Without the flag the same markers reach 1 and 0.
        const matrix free = improver::improve_f(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, nullptr, false);
        for (std::size_t r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(free(r, 0), 1.0, 1e-12);
            EXPECT_NEAR(free(r, 1), 0.0, 1e-12);
        }
    }

    TEST(LemfitImprover, FinForceRowsKeepTheirValuesAndOverrideFrequencyBounds)
    {
        const state s = extreme_state();
        // One row for three components: component 0 is held and the other two stay free. The held
        // values are those f already has, so the expected first row of the result can be read
        // straight from s.f.
        matrix fin_force(1, 12);
        for (std::size_t j = 0; j < 12; ++j)
            fin_force[j] = s.f(0, j);
        for (bool bounds : {false, true})
        {
            SCOPED_TRACE(bounds ? "with frequency bounds" : "without frequency bounds");
            const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, s.qfa, s.qfb, &fin_force, bounds);
            matrix gradient(3, 1), hessian(3, 3);
            for (std::size_t j = 0; j < 12; ++j)
            {
                // The held value is compared with a small tolerance, because it comes out of the
                // step's arithmetic and may carry rounding.
                EXPECT_NEAR(result(0, j), s.f(0, j), 1e-12) << "column " << j;
                s.g.compute_derivatives_f(s.q, s.f, s.fb, s.qfa, s.qfb, j, gradient, hessian);
                // The expected step has one fixed row and a margin of 0.0 in both passes. With
                // bounds set to true this shows that the 1/21 margin is dropped for the whole
                // column, including the two free components.
                expect_same(column_of(result, j), step::step_f(column_of(s.f, j), gradient, hessian, 1, 0.0));
            }
        }
    }
}
