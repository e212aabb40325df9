// What the data determine of a fit, on models small enough to solve by hand:
// the Fisher information of a Gaussian variance, sums and products of
// parameters that only enter C together, a parameter that does not enter it,
// a parameter held at a bound, and refits that stayed put.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mvgfit/identification.hpp"
#include "tarn/matrix.hpp"

namespace
{
    typedef tarn::basic_identification<double> identification;
    typedef identification::verdict verdict;
    typedef std::vector<double> params;

    const double refused = std::numeric_limits<double>::max();

    /// A one-cell C of the parameters, refused where it is not positive or
    /// where a parameter leaves [lowest, inf).
    struct model
    {
        const char* name;
        std::function<double(const params&)> cell;
        double lowest;
        params centre;

        identification judge(std::size_t markers) const
        {
            const auto usable = [this](const params& p) {
                for (const double value : p)
                    if (value < lowest)
                        return refused;
                return cell(p) > 0.0 ? 0.0 : refused;
            };
            const auto c_of = [this](const params& p) {
                tarn::matrix c(1, 1);
                c(0, 0) = cell(p);
                return c;
            };
            return identification(usable, c_of, centre, refused, markers);
        }
    };

    struct quantity_case
    {
        model m;
        params gradient;
        /// The jackknife error handed to judge; the model's error when NaN.
        double error;
        verdict expected;
    };

    const double free_lowest = -std::numeric_limits<double>::infinity();

    TEST(identification, verdicts_on_one_cell_models)
    {
        const model variance{"C = a", [](const params& p) { return p[0]; }, free_lowest, {0.04}};
        const model sum{"C = a + b", [](const params& p) { return p[0] + p[1]; }, free_lowest, {0.01, 0.03}};
        const model product{"C = a b", [](const params& p) { return p[0] * p[1]; }, free_lowest, {0.2, 0.15}};
        const model unused{"C = a, z unused", [](const params& p) { return p[0]; }, free_lowest, {0.04, 0.3}};
        const model bounded{"C = a + b, a >= 0", [](const params& p) { return p[0] + p[1]; }, 0.0, {1e-12, 0.03}};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const quantity_case cases[] = {
            {variance, {1.0}, nan, verdict::estimated},
            {sum, {1.0, 0.0}, nan, verdict::not_identified},
            {sum, {0.0, 1.0}, nan, verdict::not_identified},
            {sum, {1.0, 1.0}, nan, verdict::estimated},
            {product, {1.0, 0.0}, nan, verdict::not_identified},
            {product, {0.15, 0.2}, nan, verdict::estimated},
            {unused, {1.0, 0.0}, nan, verdict::estimated},
            {unused, {0.0, 1.0}, nan, verdict::not_identified},
            {bounded, {1.0, 0.0}, nan, verdict::at_bound},
            {bounded, {0.0, 1.0}, nan, verdict::estimated},
            // Half the model's error can be real (fewer effective markers,
            // a misfit); a twentieth of it is refits that did not move.
            {variance, {1.0}, 0.5, verdict::estimated},
            {variance, {1.0}, 0.02, verdict::not_identified},
        };
        const std::size_t blocks = 30;
        const std::size_t markers = 5000;
        for (const quantity_case& c : cases)
        {
            const identification id = c.m.judge(markers);
            double error = id.model_error_of(c.gradient);
            if (!std::isnan(c.error))
                error *= c.error;
            EXPECT_EQ(id.judge(c.gradient, error, blocks), c.expected)
                << c.m.name << ", gradient " << c.gradient[0] << " " << (c.gradient.size() > 1 ? c.gradient[1] : 0.0);
        }
    }

    /// With few blocks a right jackknife error is itself rough: its square
    /// is about the model's times chi-square with B - 1 degrees of freedom
    /// over B - 1, so the share that counts as refits that did not move
    /// shrinks to what chance reaches once in a million.
    TEST(identification, few_blocks_lower_the_share_that_flags_an_error)
    {
        // P(chi2_1 < x) = erf(sqrt(x / 2)): 1e-6 at x = 1.571e-12.
        EXPECT_NEAR(identification::too_small(2), std::sqrt(1.5708e-12), 1e-9);
        // P(chi2_2 < x) = 1 - exp(-x / 2): 1e-6 at x = 2e-6, over 2.
        EXPECT_NEAR(identification::too_small(3), 1e-3, 1e-6);
        EXPECT_LT(identification::too_small(5), 0.05);
        EXPECT_EQ(identification::too_small(6), 0.05);
        EXPECT_EQ(identification::too_small(100), 0.05);
        EXPECT_EQ(identification::too_small(1000000), 0.05);

        const model variance{"C = a", [](const params& p) { return p[0]; }, free_lowest, {0.04}};
        const identification id = variance.judge(5000);
        const double model_error = id.model_error_of({1.0});
        EXPECT_EQ(id.judge({1.0}, 0.02 * model_error, 3), verdict::estimated);
        EXPECT_EQ(id.judge({1.0}, 1e-4 * model_error, 3), verdict::not_identified);
        EXPECT_EQ(id.judge({1.0}, 0.02 * model_error, 6), verdict::not_identified);
    }

    /// The information of a Gaussian variance v from n draws is n / (2 v^2),
    /// so its error is v sqrt(2 / n); a sum that is the variance has the
    /// same, and so has a product, by the delta method.
    TEST(identification, model_errors_are_those_of_a_gaussian_variance)
    {
        const std::size_t markers = 5000;
        const double factor = std::sqrt(2.0 / static_cast<double>(markers));
        const model variance{"C = a", [](const params& p) { return p[0]; }, free_lowest, {0.04}};
        EXPECT_NEAR(variance.judge(markers).model_error_of({1.0}), 0.04 * factor, 1e-9);
        const model sum{"C = a + b", [](const params& p) { return p[0] + p[1]; }, free_lowest, {0.01, 0.03}};
        EXPECT_NEAR(sum.judge(markers).model_error_of({1.0, 1.0}), 0.04 * factor, 1e-9);
        EXPECT_TRUE(std::isinf(sum.judge(markers).model_error_of({1.0, 0.0})));
        const model product{"C = a b", [](const params& p) { return p[0] * p[1]; }, free_lowest, {0.2, 0.15}};
        EXPECT_NEAR(product.judge(markers).model_error_of({0.15, 0.2}), 0.03 * factor, 1e-9);
        // A held parameter is no part of the information: b alone is left.
        const model bounded{"C = a + b, a >= 0", [](const params& p) { return p[0] + p[1]; }, 0.0, {1e-12, 0.03}};
        const identification id = bounded.judge(markers);
        EXPECT_TRUE(id.is_held(0));
        EXPECT_FALSE(id.is_held(1));
        EXPECT_NEAR(id.model_error_of({0.0, 1.0}), (0.03 + 1e-12) * factor, 1e-9);
    }

    /// Two cells, one parameter each and one shared: C's cells are judged by
    /// their derivatives, which the differences find exactly for a linear C.
    TEST(identification, cell_gradients_of_a_linear_c)
    {
        const auto usable = [](const params&) { return 0.0; };
        const auto c_of = [](const params& p) {
            tarn::matrix c(2, 2);
            c(0, 0) = p[0] + p[2];
            c(1, 0) = c(0, 1) = p[2];
            c(1, 1) = p[1] + p[2];
            return c;
        };
        const identification id(usable, c_of, {0.02, 0.03, 0.01}, refused, 1000);
        const params expected[] = {{1.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, {0.0, 1.0, 1.0}};
        const std::size_t cells[][2] = {{0, 0}, {1, 0}, {1, 1}};
        for (std::size_t n = 0; n < 3; ++n)
        {
            const params gradient = id.cell_gradient(cells[n][0], cells[n][1]);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(gradient[i], expected[n][i], 1e-9) << "cell " << n << " parameter " << i;
            EXPECT_EQ(id.judge(gradient, id.model_error_of(gradient), 30), verdict::estimated) << n;
        }
        for (const double eigenvalue : id.get_eigenvalues())
            EXPECT_GT(eigenvalue, 0.1);
    }
}
