/*
 * Builds a controller from real input files and checks how it turns a parameter vector into the
 * lower triangle of C and into an objective value. run_inputs writes the graph, G and F to a fresh
 * directory and parses them through the command-line settings, from which each test constructs its
 * controller. The controller keeps the values of the last accepted decoding, so the order of calls
 * matters: get_variables reports what _decode_lower took last. Expected cells come from hand
 * calculation or from the covariance of simulated data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "agi/agi_test_data.hpp"
#include "support/allocation_counter.hpp"
#include "cli/run_program.hpp"
#include "mvgfit/agi_controller.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/treeless_controller.hpp"
#include "tarn/args.hpp"
#include "tarn/matrix.hpp"

namespace
{
    namespace data = tarn::test::agi;
    typedef tarn::basic_settings<double> settings_t;
    typedef tarn::basic_agi_controller<double> controller_t;

    /// The settings of "mvgfit --ain graph.agi g.dgm f.matrix" over files
    /// written into a fresh directory.
    struct run_inputs
    {
        tarn::test::temp_dir dir;
        std::unique_ptr<settings_t> settings;

        run_inputs(const std::string& graph, const std::string& g, const std::string& f)
        {
            const std::string agi = dir.write("graph.agi", graph);
            const std::string g_path = dir.write("g.dgm", g);
            const std::string f_path = dir.write("f.matrix", f);
            // The strings need names because argv holds bare pointers into them; they must stay
            // alive until settings has been built from args.
            std::vector<const char*> argv{ "mvgfit", "--ain", agi.c_str(), g_path.c_str(), f_path.c_str() };
            tarn::args args(static_cast<int>(argv.size()), argv.data());
            settings = std::make_unique<settings_t>(args);
        }
    };

    // Parameters of the example in vector order: p, then a b c d e f g.
    std::vector<double> example_params(double p, double a, double b, double c, double d, double e, double f,
                                       double g)
    {
        return { p, a, b, c, d, e, f, g };
    }

    TEST(agi_controller, decodes_the_example_graph_in_parameter_order)
    {
        run_inputs in(data::example_graph, data::small_g, data::small_f);
        controller_t controller(*in.settings);
        EXPECT_EQ(std::vector<double>(8, 0.5), controller.init_parameters());

        tarn::matrix c(2, 2);
        c.fill(-99.0);
        // With unit branches C00 is 0.75 * 5 + 0.25 * 3 = 4.5, C10 is 0.25 * 1 + 0.75 * 3 = 2.5
        // and C11 is 4. Equal lengths cannot reveal swapped branches, hence the second vector
        // below.
        ASSERT_TRUE(controller._decode_lower(c, example_params(0.25, 1, 1, 1, 1, 1, 1, 1)));
        EXPECT_EQ(4.5, c(0, 0));
        EXPECT_EQ(2.5, c(1, 0));
        EXPECT_EQ(4.0, c(1, 1));
        EXPECT_EQ(-99.0, c(0, 1)) << "the upper triangle is not written";

        // Distinct values show which parameter lands where:
        // C00 = 0.75 (b + e + g + f + a) + 0.25 (b + d + a) = 0.75 * 21 + 0.25 * 7
        // C10 = 0.25 a + 0.75 (g + f + a) = 0.25 + 0.75 * 14
        // C11 = c + g + f + a = 3 + 7 + 6 + 1
        ASSERT_TRUE(controller._decode_lower(c, example_params(0.25, 1, 2, 3, 4, 5, 6, 7)));
        EXPECT_EQ(17.5, c(0, 0));
        EXPECT_EQ(10.75, c(1, 0));
        EXPECT_EQ(17.0, c(1, 1));

        // The map sorts its keys, so p comes last here although it is first in the parameter
        // vector.
        const std::map<std::string, double> expected{ { "a", 1 }, { "b", 2 }, { "c", 3 }, { "d", 4 },
                                                      { "e", 5 }, { "f", 6 }, { "g", 7 }, { "p", 0.25 } };
        EXPECT_EQ(expected, controller.get_variables());
    }

    // Each case is compared with the state left by one reference decoding. That state lives in the
    // controller, so an accepted case has to decode the reference vector again before the next
    // refusal can be checked.
    TEST(agi_controller, refuses_parameters_outside_their_open_ranges_without_a_trace)
    {
        run_inputs in(data::example_graph, data::small_g, data::small_f);
        controller_t controller(*in.settings);
        tarn::matrix c(2, 2);
        const std::vector<double> good = example_params(0.25, 1, 2, 3, 4, 5, 6, 7);
        ASSERT_TRUE(controller._decode_lower(c, good));
        const tarn::matrix decoded = c;
        const std::map<std::string, double> values = controller.get_variables();

        // This is the smallest double above 0. Products such as p * a underflow to 0 with it, so
        // acceptance must not depend on such terms staying positive.
        const double tiny = std::numeric_limits<double>::denorm_min();
        // The ranges are open: p may not be 0 or 1, but nextafter(1.0, 0.0), the largest double
        // below 1, passes. -0.0 compares equal to 0.0 and so is no positive length. Seven or nine
        // values do not fit the eight parameters of the graph.
        const struct
        {
            const char* what;
            std::vector<double> params;
            bool accepted;
        } cases[] = {
            { "proportion of 1", example_params(1.0, 1, 1, 1, 1, 1, 1, 1), false },
            { "proportion of 0", example_params(0.0, 1, 1, 1, 1, 1, 1, 1), false },
            { "negative proportion", example_params(-0.1, 1, 1, 1, 1, 1, 1, 1), false },
            { "proportion above 1", example_params(1.5, 1, 1, 1, 1, 1, 1, 1), false },
            { "branch length of 0", example_params(0.5, 1, 1, 1, 1, 1, 1, 0.0), false },
            { "negative branch length", example_params(0.5, -1, 1, 1, 1, 1, 1, 1), false },
            { "negative zero", example_params(0.5, 1, 1, -0.0, 1, 1, 1, 1), false },
            { "too few parameters", { 0.5, 1, 1, 1, 1, 1, 1 }, false },
            { "too many parameters", { 0.5, 1, 1, 1, 1, 1, 1, 1, 1 }, false },
            { "just inside the proportion range", example_params(std::nextafter(1.0, 0.0), 1, 1, 1, 1, 1, 1, 1), true },
            { "smallest positive values", example_params(tiny, tiny, tiny, tiny, tiny, tiny, tiny, tiny), true },
            { "branch lengths above 1", example_params(0.5, 2, 3, 1e6, 1, 1, 1, 1), true },
        };
        for (const auto& t : cases)
        {
            SCOPED_TRACE(t.what);
            tarn::matrix out = decoded;
            EXPECT_EQ(t.accepted, controller._decode_lower(out, t.params));
            if (!t.accepted)
            {
                // The four cells include the upper triangle, so a refused call may not write part
                // of the result before it finds the bad parameter.
                for (std::size_t n = 0; n < 4; ++n)
                    EXPECT_EQ(decoded[n], out[n]) << "cell " << n;
                EXPECT_EQ(values, controller.get_variables());
            }
            else
            {
                // Put the controller back to the reference values.
                ASSERT_TRUE(controller._decode_lower(out, good));
            }
        }
    }

    TEST(agi_controller, drops_declared_names_that_no_expression_uses)
    {
        // h (a branch length) and q (a proportion) are declared but unused.
        const std::string graph = "a b c d e f g h\n"
                                  "q p\n"
                                  "3\n"
                                  "(1 - p) * (b + e + g + f + a) + p * (b + d + a)\n"
                                  "p * a + (1 - p) * (g + f + a)\n"
                                  "c + g + f + a\n";
        run_inputs in(graph, data::small_g, data::small_f);
        controller_t controller(*in.settings);
        // Ten names are declared and eight are used. q stands before p in its list, so keeping it
        // would shift p and the branch lengths by one place and the same vector would give other
        // cells.
        EXPECT_EQ(8u, controller.init_parameters().size());
        tarn::matrix c(2, 2);
        ASSERT_TRUE(controller._decode_lower(c, example_params(0.25, 1, 2, 3, 4, 5, 6, 7)));
        EXPECT_EQ(17.5, c(0, 0));
        EXPECT_EQ(0u, controller.get_variables().count("h"));
        EXPECT_EQ(0u, controller.get_variables().count("q"));
    }

    TEST(agi_controller, decodes_without_allocating)
    {
        // A deeply nested expression needs a deep evaluation stack; that too
        // must be in place before the first decoding.
        std::string deep = "a";
        // Each turn wraps the text in one more "a + ", so the result is worth 201 * a, or 402 for
        // a = 2. Nesting on the right keeps 200 left operands waiting on the stack.
        for (int i = 0; i < 200; ++i)
            deep = "(a + " + deep + ")";
        run_inputs in("a\np\n3\n" + deep + "\np * a\na\n", data::small_g, data::small_f);
        controller_t controller(*in.settings);
        tarn::matrix c(2, 2);
        const std::vector<double> first{ 0.5, 1.0 };
        const std::vector<double> second{ 0.25, 2.0 };

        const std::size_t before = tarn::test::allocation_count();
        const bool ok1 = controller._decode_lower(c, first);
        const bool ok2 = controller._decode_lower(c, second);
        // The difference is taken before the first EXPECT, so memory used by the assertions cannot
        // enter the count.
        const std::size_t during = tarn::test::allocation_count() - before;

        EXPECT_TRUE(ok1);
        EXPECT_TRUE(ok2);
        EXPECT_EQ(0u, during);
        EXPECT_EQ(402.0, c(0, 0));
        EXPECT_EQ(0.5, c(1, 0));
        EXPECT_EQ(2.0, c(1, 1));
    }

    /// The negative log-likelihood of a 2x2 C, worked out with the closed-form
    /// determinant and inverse: 1/2 (J ln det C + sum_j [x' C^-1 x / c_j +
    /// 2 ln(2 pi c_j)]).
    double gaussian_objective_2x2(double c00, double c10, double c11, const tarn::matrix& f, const tarn::matrix& mu)
    {
        // For C00 = 4.5, C10 = 2.5 and C11 = 4 this is 18 - 6.25 = 11.75. It must be positive, as
        // it is a divisor and goes into a logarithm.
        const double det = c00 * c11 - c10 * c10;
        const double j_count = double(f.get_width());
        double total = 0.0;
        for (std::size_t j = 0; j < f.get_width(); ++j)
        {
            // Row 0 of F is the reference that is subtracted from the other two rows, which leaves
            // a vector of length 2 for three components.
            const double x0 = f(1, j) - f(0, j);
            const double x1 = f(2, j) - f(0, j);
            // Inverting a symmetric 2x2 matrix swaps the diagonal cells and negates the other, so
            // c11 goes with x0, c00 with x1, and the cross term counts twice.
            const double quad = (c11 * x0 * x0 - 2.0 * c10 * x0 * x1 + c00 * x1 * x1) / det;
            const double cj = mu[j] * (1.0 - mu[j]);
            // The covariance of marker j is cj * C, with determinant cj^2 * det C. The square
            // gives the factor 2 here; det C enters once per marker through j_count below.
            total += quad / cj + 2.0 * std::log(6.283185307179586 * cj);
        }
        return 0.5 * (j_count * std::log(det) + total);
    }

    TEST(agi_controller, objective_matches_a_hand_computed_likelihood_and_the_free_mode)
    {
        run_inputs in(data::example_graph, data::small_g, data::small_f);
        controller_t controller(*in.settings);
        tarn::basic_treeless_controller<double> free_c(*in.settings);

        const std::vector<std::vector<double>> points{
            example_params(0.25, 1, 1, 1, 1, 1, 1, 1),
            example_params(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
            example_params(0.9, 0.01, 0.2, 0.03, 0.4, 0.05, 0.06, 0.07),
        };
        for (const auto& params : points)
        {
            tarn::matrix c(2, 2);
            ASSERT_TRUE(controller._decode_lower(c, params));
            const double expected = gaussian_objective_2x2(c(0, 0), c(1, 0), c(1, 1), in.settings->f, in.settings->mu);
            // The closed form may round differently, so it gets a relative tolerance. The free
            // mode receives the same three cells and must agree exactly.
            const double value = controller.compute_objfunc(params);
            EXPECT_NEAR(expected, value, 1e-10 * std::fabs(expected));
            // The free parametrisation is the lower triangle in column order.
            EXPECT_EQ(free_c.compute_objfunc({ c(0, 0), c(1, 0), c(1, 1) }), value);
        }

        // A refused vector yields the largest finite double rather than infinity or NaN, so
        // ordinary comparisons can still rank it.
        const double refused = std::numeric_limits<double>::max();
        EXPECT_EQ(refused, controller.compute_objfunc(example_params(1.0, 1, 1, 1, 1, 1, 1, 1)));
        EXPECT_EQ(refused, controller.compute_objfunc(example_params(0.5, 1, 1, 1, 1, 1, 1, 0.0)));
    }

    TEST(agi_controller, recovers_the_parameters_of_a_sample_covariance_exactly)
    {
        // Decoding the closed-form inverse of a C gives that C back: a check
        // that the four-component expressions and the parameter order agree.
        const data::graph_parameters truth{ 0.1, 0.2, 0.3, 0.1, 0.1, 0.3 };
        const data::simulated_data sim(truth, 2000, 7);
        run_inputs in(data::identifiable_graph, sim.g_text, sim.f_text);
        controller_t controller(*in.settings);
        // Solves the six lower cells of the 3x3 sample covariance for the six parameters, so
        // decoding them has to lead back to the same cells.
        const data::graph_parameters g = data::graph_parameters::from_covariance(sim.sample_c);

        tarn::matrix c(3, 3);
        ASSERT_TRUE(controller._decode_lower(c, { g.p, g.a, g.b, g.c, g.d, g.e }));
        // k stops at r because the decoding does not write the upper triangle. The tolerance
        // covers rounding on the way to the parameters and back.
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t k = 0; k <= r; ++k)
                EXPECT_NEAR(sim.sample_c[r * 3 + k], c(r, k), 1e-14) << r << "," << k;
    }
}
