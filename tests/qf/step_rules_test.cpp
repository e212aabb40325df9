// The rules both programs' steps share: the clamp and renormalisation of a Q
// row and the margin of --frequency-bounds.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "qf/step_rules.hpp"
#include "tarn/matrix.hpp"

namespace
{
    typedef tarn::basic_step_rules<double> rules;

    // The expected result is worked out in two steps, clamping and then scaling. {0.2, 0.2} needs
    // no clamping, sums to 0.4 and ends as 0.5 each.
    TEST(step_rules, normalise_q_clamps_then_scales_by_the_reciprocal_of_the_sum)
    {
        struct case_t
        {
            std::vector<double> in;
            // The row after clamping but before scaling. As scaling comes last, a final cell can
            // fall just below q_min: in {0, 0.5, 0.5} the first becomes 1e-6 / 1.000001.
            std::vector<double> clamped;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A NaN must end at the lower bound, or it would spread through the sum to the whole row.
        const std::vector<case_t> cases = {
            {{0.25, 0.75}, {0.25, 0.75}},
            {{0.2, 0.2}, {0.2, 0.2}},
            {{0.0, 0.5, 0.5}, {1e-6, 0.5, 0.5}},
            {{1e-6, 0.5}, {1e-6, 0.5}},
            {{0.5, 1.5}, {0.5, 0.999999}},
            {{-0.2, 1.2}, {1e-6, 0.999999}},
            {{-3.0, 2.0, 0.5}, {1e-6, 0.999999, 0.5}},
            {{1.0, 0.0}, {0.999999, 1e-6}},
            {{nan, 0.5}, {1e-6, 0.5}},
        };
        for (const case_t& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << "row starting " << c.in[0] << " " << c.in[1]);
            tarn::matrix row(c.in.size(), 1);
            for (std::size_t k = 0; k < c.in.size(); ++k)
                row[k] = c.in[k];
            rules::normalise_q(row);
            double total = 0.0;
            for (const double x : c.clamped)
                total += x;
            const double scale = 1.0 / total;
            ASSERT_EQ(row.get_length(), c.clamped.size());
            double sum = 0.0;
            for (std::size_t k = 0; k < c.clamped.size(); ++k)
            {
                // Multiplying by the reciprocal can differ from dividing in the last bits, so the
                // product is compared exactly and the quotient only within 1e-15.
                EXPECT_EQ(row[k], c.clamped[k] * scale) << "cell " << k;
                EXPECT_NEAR(row[k], c.clamped[k] / total, 1e-15) << "cell " << k;
                sum += row[k];
            }
            EXPECT_NEAR(sum, 1.0, 1e-15);
        }
        EXPECT_EQ(rules::q_min, 1e-6);
        EXPECT_EQ(rules::q_max, 0.999999);
    }

    // For 10 individuals the margin is 1 / (2 * 10 + 1) = 1/21.
    TEST(step_rules, frequency_margin_is_one_over_twice_the_individuals_plus_one)
    {
        EXPECT_EQ(rules::frequency_margin(10), 1.0 / 21.0);
        EXPECT_EQ(rules::frequency_margin(1), 1.0 / 3.0);
        EXPECT_EQ(rules::frequency_margin(150), 1.0 / 301.0);
    }
}
