// Both programs' improvers, over the sweep they share: every Q row and F
// column is the program's step on its own subproblem, built from the inputs
// of the call and nothing else, with the same population bounds, frequency
// bounds, --fin-force rows, clamp and renormalisation whichever solver runs.
// On the model's real derivatives the active-set step also lands where the
// Lemke step does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "actfit/active_set_step.hpp"
#include "cli/run_program.hpp"
#include "lemfit/lemke_step.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/improver.hpp"
#include "qf/step_rules.hpp"
#include "sim/simulator.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::test::basic_simulator<double> sim;

    /// lemfit's improver and step, seen through what the tests ask of a step.
    struct lemke_solver
    {
        typedef tarn::basic_lemke_step<double> step;
        typedef tarn::basic_improver<double, step> improver;

        static bool solve_q(const matrix& v, const matrix& g, const matrix& h, const matrix* bounds, matrix& out)
        {
            return step::solve_q(v, g, h, bounds, out);
        }

        static matrix step_f(const matrix& v, const matrix& g, const matrix& h, std::size_t forced_rows)
        {
            return step::step_f(v, g, h, forced_rows, 0.0);
        }
    };

    /// actfit's, whose solver always returns a step.
    struct active_set_solver
    {
        typedef tarn::basic_active_set_step<double> step;
        typedef tarn::basic_improver<double, step> improver;

        static bool solve_q(const matrix& v, const matrix& g, const matrix& h, const matrix* bounds, matrix& out)
        {
            out = step::solve_q(v, g, h, bounds);
            return true;
        }

        static matrix step_f(const matrix& v, const matrix& g, const matrix& h, std::size_t forced_rows)
        {
            return step::step_f(v, g, h, forced_rows, 0.0);
        }
    };

    /// G from a simulated population, and a current Q and F that are not the
    /// truth (drawn from another seed), with fb as the driver keeps it.
    struct state
    {
        tarn::basic_discrete_genotype_matrix<double> g;
        matrix q, f, fb;

        state(std::size_t individuals, std::size_t markers, std::size_t k, unsigned start_seed)
        {
            sim::options truth;
            truth.individuals = individuals;
            truth.markers = markers;
            truth.components = k;
            truth.missing_rate = 0.05;
            g = tarn::basic_discrete_genotype_matrix<double>(sim::create(truth).g);

            sim::options start = truth;
            start.seed = start_seed;
            start.dominant_min = 0.4;
            start.dominant_max = 0.6;
            start.f_min = 0.2;
            start.f_max = 0.8;
            const sim::data other = sim::create(start);
            q = other.q;
            f = other.f;
            update();
        }

        void update()
        {
            fb = f;
            for (std::size_t n = 0; n < fb.get_length(); ++n)
                fb[n] = 1.0 - f[n];
        }
    };

    /// The two starts the programs' former tests drew their current Q and F from.
    const unsigned start_seeds[] = {99, 4711};

    matrix row_of(const matrix& m, std::size_t i)
    {
        matrix v(m.get_width(), 1);
        for (std::size_t k = 0; k < m.get_width(); ++k)
            v[k] = m(i, k);
        return v;
    }

    matrix column_of(const matrix& m, std::size_t j)
    {
        matrix v(m.get_height(), 1);
        for (std::size_t k = 0; k < m.get_height(); ++k)
            v[k] = m(k, j);
        return v;
    }

    void expect_same(const matrix& a, const matrix& b)
    {
        ASSERT_EQ(a.get_size_str(), b.get_size_str());
        for (std::size_t n = 0; n < a.get_length(); ++n)
            ASSERT_EQ(a[n], b[n]) << "cell " << n;
    }

    /// Markers 0 and 1 carry only code 2 and only code 0, with frequencies 0.8
    /// and 0.2 in every component. There the log-likelihood is 2 I log(f)
    /// (resp. 2 I log(1 - f)) along a common frequency, whose Newton step
    /// doubles f (resp. 1 - f): both steps leave [0, 1], so any bound on F is
    /// reached.
    state extreme_state()
    {
        state s(10, 12, 3, 99);
        tarn::char_matrix codes = s.g.get_matrix();
        for (std::size_t i = 0; i < 10; ++i)
        {
            codes(i, 0) = '2';
            codes(i, 1) = '0';
        }
        s.g = tarn::basic_discrete_genotype_matrix<double>(codes);
        for (std::size_t k = 0; k < 3; ++k)
        {
            s.f(k, 0) = 0.8;
            s.f(k, 1) = 0.2;
        }
        s.update();
        return s;
    }

    template <typename TSolver>
    class improver_test : public ::testing::Test
    {
    };

    typedef ::testing::Types<lemke_solver, active_set_solver> solvers;

    class solver_names
    {
    public:
        template <typename TSolver>
        static std::string GetName(int)
        {
            return std::is_same<TSolver, lemke_solver>::value ? "lemke" : "active_set";
        }
    };

    TYPED_TEST_SUITE(improver_test, solvers, solver_names);

    TYPED_TEST(improver_test, q_rows_are_independent_steps_from_the_inputs_of_the_call)
    {
        typedef typename TypeParam::improver improver;
        typedef typename TypeParam::step step;
        for (const unsigned seed : start_seeds)
        {
            SCOPED_TRACE("start seed " + std::to_string(seed));
            state s(12, 40, 3, seed);
            const state before = s;
            const matrix result = improver::improve_q(s.g, s.q, s.f, s.fb, nullptr);
            expect_same(s.q, before.q);
            expect_same(s.f, before.f);
            expect_same(s.fb, before.fb);
            ASSERT_EQ(result.get_size_str(), "[12x3]");

            matrix gradient(3, 1);
            matrix hessian(3, 3);
            std::size_t moved = 0;
            for (std::size_t i = 0; i < 12; ++i)
            {
                SCOPED_TRACE("row " + std::to_string(i));
                const matrix v = row_of(s.q, i);
                s.g.compute_derivatives_q(s.q, s.f, s.fb, i, gradient, hessian);
                expect_same(row_of(result, i), step::step_q(v, gradient, hessian, nullptr));

                matrix solved;
                if (TypeParam::solve_q(v, gradient, hessian, nullptr, solved))
                    ++moved;
                else
                {
                    // A failed solve keeps the row, clamped and rescaled.
                    matrix same = v;
                    tarn::basic_step_rules<double>::normalise_q(same);
                    expect_same(row_of(result, i), same);
                }
                double total = 0.0;
                for (std::size_t k = 0; k < 3; ++k)
                {
                    EXPECT_GT(result(i, k), 0.99e-6);
                    EXPECT_LT(result(i, k), 1.0);
                    total += result(i, k);
                }
                EXPECT_NEAR(total, 1.0, 1e-15);
            }
            EXPECT_GT(moved, 0u) << "no row was solved, so the comparison shows nothing";
        }
    }

    TYPED_TEST(improver_test, forced_grouping_bounds_each_row_by_its_population)
    {
        typedef typename TypeParam::improver improver;
        typedef typename TypeParam::step step;
        struct grouping_case
        {
            const char* what;
            unsigned start_seed;
            const char* text;
            bool start_inside;   // the start rows meet the bounds
            bool must_reach_a_bound;
        };
        // Individual i belongs to population i mod 3.
        const std::vector<grouping_case> cases = {
            {"component p at 0.5 or more and each other at 0.3 or less", 99,
             "# three populations\n12 3\n0 1 2 0 1 2 0 1 2 0 1 2\n"
             "6 1\n0.5 0 0 1 0.3 0.3\n"
             "6 1\n0 0.5 0 0.3 1 0.3\n"
             "6 1\n0 0 0.5 0.3 0.3 1\n",
             false, false},
            // The start rows (0.4 .. 0.6 on component i mod 3) lie inside; the
            // data (0.75 .. 0.95 there) pull them against the maximum.
            {"component p within [0.3, 0.7] and each other at 0.6 or less", 4711,
             "12 3\n0 1 2 0 1 2 0 1 2 0 1 2\n"
             "6 1\n0.3 0 0 0.7 0.6 0.6\n"
             "6 1\n0 0.3 0 0.6 0.7 0.6\n"
             "6 1\n0 0 0.3 0.6 0.6 0.7\n",
             true, true},
        };
        for (const grouping_case& c : cases)
        {
            SCOPED_TRACE(c.what);
            state s(12, 40, 3, c.start_seed);
            tarn::test::temp_dir dir;
            const std::string path = dir.write("grouping.txt", c.text);
            const tarn::basic_forced_grouping<double> grouping(path.c_str());
            if (c.start_inside)
                grouping.validate_q(s.q);
            const matrix result = improver::improve_q(s.g, s.q, s.f, s.fb, &grouping);

            matrix gradient(3, 1);
            matrix hessian(3, 3);
            std::size_t checked = 0;
            std::size_t on_a_bound = 0;
            for (std::size_t i = 0; i < 12; ++i)
            {
                SCOPED_TRACE("row " + std::to_string(i));
                const matrix& bounds = grouping.b_vectors[i % 3];
                const matrix v = row_of(s.q, i);
                s.g.compute_derivatives_q(s.q, s.f, s.fb, i, gradient, hessian);
                expect_same(row_of(result, i), step::step_q(v, gradient, hessian, &bounds));

                matrix solved;
                if (!TypeParam::solve_q(v, gradient, hessian, &bounds, solved))
                    continue;
                ++checked;
                // Before the clamp the bounds hold up to rounding; the clamp and
                // the rescaling move a cell by a few 1e-6 at most.
                for (std::size_t k = 0; k < 3; ++k)
                {
                    EXPECT_GE(solved[k], bounds[k] - 1e-12) << k;
                    EXPECT_LE(solved[k], bounds[3 + k] + 1e-12) << k;
                    EXPECT_GE(result(i, k), bounds[k] - 1e-5) << k;
                    EXPECT_LE(result(i, k), bounds[3 + k] + 1e-5) << k;
                    if (std::fabs(solved[k] - bounds[k]) < 1e-12 || std::fabs(solved[k] - bounds[3 + k]) < 1e-12)
                        ++on_a_bound;
                }
            }
            EXPECT_GT(checked, 0u);
            if (c.must_reach_a_bound)
            {
                EXPECT_GT(on_a_bound, 0u) << "no bound was reached, so the test shows nothing";
            }
        }
    }

    TYPED_TEST(improver_test, f_columns_are_independent_steps_from_the_inputs_of_the_call)
    {
        typedef typename TypeParam::improver improver;
        for (const unsigned seed : start_seeds)
        {
            SCOPED_TRACE("start seed " + std::to_string(seed));
            state s(12, 40, 3, seed);
            const state before = s;
            const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, nullptr, false);
            expect_same(s.f, before.f);
            expect_same(s.fb, before.fb);
            ASSERT_EQ(result.get_size_str(), "[3x40]");

            matrix gradient(3, 1);
            matrix hessian(3, 3);
            for (std::size_t j = 0; j < 40; ++j)
            {
                SCOPED_TRACE("column " + std::to_string(j));
                s.g.compute_derivatives_f(s.q, s.f, s.fb, j, gradient, hessian);
                const matrix v = column_of(s.f, j);
                expect_same(column_of(result, j), TypeParam::step_f(v, gradient, hessian, 0));
                // Box-only columns have no opposite inequalities: Lemke solves
                // all of them, and both steps agree.
                matrix expected;
                ASSERT_TRUE(tarn::basic_lemke_step<double>::solve_f(v, gradient, hessian, 0, 0.0, expected));
                for (std::size_t k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(result(k, j), expected[k], 1e-9) << k;
                    EXPECT_GE(result(k, j), -1e-12) << k;
                    EXPECT_LE(result(k, j), 1.0 + 1e-12) << k;
                }
            }
        }
    }

    TYPED_TEST(improver_test, frequency_bounds_keep_columns_within_one_over_two_i_plus_one)
    {
        typedef typename TypeParam::improver improver;
        const state s = extreme_state();
        const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, nullptr, true);
        const double e = 1.0 / 21.0;
        for (std::size_t n = 0; n < result.get_length(); ++n)
        {
            EXPECT_GE(result[n], e - 1e-12) << "cell " << n;
            EXPECT_LE(result[n], 1.0 - e + 1e-12) << "cell " << n;
        }
        // The extreme markers reach the bounds, so the bounds did the work.
        for (std::size_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(result(k, 0), 1.0 - e, 1e-12);
            EXPECT_NEAR(result(k, 1), e, 1e-12);
        }
        // Without the flag the same markers reach 1 and 0.
        const matrix free = improver::improve_f(s.g, s.q, s.f, s.fb, nullptr, false);
        for (std::size_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(free(k, 0), 1.0, 1e-12);
            EXPECT_NEAR(free(k, 1), 0.0, 1e-12);
        }
    }

    TYPED_TEST(improver_test, fin_force_rows_keep_their_values_and_override_frequency_bounds)
    {
        typedef typename TypeParam::improver improver;
        const state s = extreme_state();
        matrix fin_force(1, 12);
        for (std::size_t j = 0; j < 12; ++j)
            fin_force[j] = s.f(0, j);
        for (const bool bounds : {false, true})
        {
            SCOPED_TRACE(bounds ? "with frequency bounds" : "without frequency bounds");
            const matrix result = improver::improve_f(s.g, s.q, s.f, s.fb, &fin_force, bounds);
            matrix gradient(3, 1);
            matrix hessian(3, 3);
            for (std::size_t j = 0; j < 12; ++j)
            {
                EXPECT_NEAR(result(0, j), s.f(0, j), 1e-12) << "column " << j;
                s.g.compute_derivatives_f(s.q, s.f, s.fb, j, gradient, hessian);
                expect_same(column_of(result, j), TypeParam::step_f(column_of(s.f, j), gradient, hessian, 1));
            }
            // The unforced rows of the extreme markers are not held by the
            // frequency bounds.
            for (std::size_t k = 1; k < 3; ++k)
                EXPECT_LE(result(k, 1), 0.2);
        }
    }

    TEST(active_set_improver, q_rows_land_where_the_lemke_step_does_when_it_succeeds)
    {
        // The real, only semidefinite-at-worst Hessians of the likelihood, with
        // and without population bounds.
        state s(30, 60, 3, 4711);
        tarn::test::temp_dir dir;
        const std::string path = dir.write("grouping.txt",
                                           "3 3\n0 1 2\n"
                                           "6 1\n0.5 0 0 1 0.3 0.3\n"
                                           "6 1\n0 0.5 0 0.3 1 0.3\n"
                                           "6 1\n0 0 0.5 0.3 0.3 1\n");
        const tarn::basic_forced_grouping<double> grouping(path.c_str());
        matrix gradient(3, 1);
        matrix hessian(3, 3);
        std::size_t compared = 0;
        for (const bool bounded : {false, true})
        {
            for (std::size_t i = 0; i < 30; ++i)
            {
                SCOPED_TRACE(std::string(bounded ? "bounded " : "") + "row " + std::to_string(i));
                const matrix* bounds = bounded ? &grouping.b_vectors[i % 3] : nullptr;
                const matrix v = row_of(s.q, i);
                s.g.compute_derivatives_q(s.q, s.f, s.fb, i, gradient, hessian);
                matrix expected;
                if (!tarn::basic_lemke_step<double>::solve_q(v, gradient, hessian, bounds, expected))
                    continue;
                ++compared;
                const matrix next = tarn::basic_active_set_step<double>::solve_q(v, gradient, hessian, bounds);
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(next[k], expected[k], 1e-9) << k;
            }
        }
        EXPECT_GT(compared, 20u);
    }
}
