/*
 * Checks the block jackknife of a ratio of sums against answers reached by other routes. Random
 * data go through estimate_all and are compared with direct_error, a slow reference that adds up
 * the remaining blocks afresh for each block left out. A mean of single markers is compared with
 * the familiar standard error formula, and small hand-worked inputs cover the leave-one-out ratios
 * and the cases with no error or no estimate. Arrays for several statistics are flat, with the
 * blocks of one statistic next to each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "popgen/block_jackknife.hpp"

namespace
{
    using tarn::block_jackknife;

    /// The weighted delete-one-block jackknife written out directly: each
    /// block's ratio recomputed from the other blocks' sums, then the
    /// pseudo-values of the weighted jackknife (h_b = n / m_b), over the
    /// blocks that hold markers of the statistic.
    double direct_error(const std::vector<double>& num, const std::vector<double>& den,
                        const std::vector<std::size_t>& sizes)
    {
        std::vector<std::size_t> kept;
        // An empty block has to be dropped here: n / m_b below would divide by zero for it.
        for (std::size_t b = 0; b < sizes.size(); ++b)
            if (sizes[b] > 0)
                kept.push_back(b);
        double n = 0, sum_num = 0, sum_den = 0;
        for (std::size_t b = 0; b < sizes.size(); ++b)
        {
            n += sizes[b];
            sum_num += num[b];
            sum_den += den[b];
        }
        const double full = sum_num / sum_den;
        std::vector<double> left;
        for (const std::size_t b : kept)
        {
            double a = 0, d = 0;
            for (std::size_t c = 0; c < sizes.size(); ++c)
                if (c != b)
                {
                    a += num[c];
                    d += den[c];
                }
            left.push_back(a / d);
        }
        double mean = 0;
        // Each term is (m_b / n) times the block's pseudo-value, h * full - (h - 1) * left,
        // multiplied out, so mean is their weighted mean.
        for (std::size_t k = 0; k < kept.size(); ++k)
            mean += full - left[k] + sizes[kept[k]] * left[k] / n;
        double var = 0;
        for (std::size_t k = 0; k < kept.size(); ++k)
        {
            // With the 43 markers of the test below, a block of 5 has h = 8.6 and the pseudo-value
            // 8.6 * full - 7.6 * left. At least two blocks must hold markers: with a single one h
            // is 1 and the division by h - 1 fails.
            const double h = n / sizes[kept[k]];
            const double pseudo = h * full - (h - 1) * left[k];
            var += (pseudo - mean) * (pseudo - mean) / (h - 1);
        }
        return std::sqrt(var / kept.size());
    }

    TEST(BlockJackknife, AgainstDirectLoop)
    {
        // The fixed seed gives the same data on each run, which the tight tolerances below rely
        // on.
        std::mt19937 engine(7);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        const std::vector<std::size_t> sizes = {5, 9, 3, 12, 7, 1, 6};
        const std::size_t blocks = sizes.size();
        const std::size_t statistics = 3;
        std::vector<double> num(statistics * blocks), den(statistics * blocks);
        std::vector<std::size_t> markers(statistics * blocks);
        for (std::size_t s = 0; s < statistics; ++s)
            for (std::size_t b = 0; b < blocks; ++b)
            {
                // Statistic 2 has no marker in block 3.
                const std::size_t m = s == 2 && b == 3 ? 0 : sizes[b];
                markers[s * blocks + b] = m;
                num[s * blocks + b] = uniform(engine) * m;
                // Statistic 0 is a plain weighted mean, its denominators being the marker counts.
                // The others get a factor from 0.5 up to 2.5, so no sum of denominators can come
                // near zero. Where m is 0, both sums are 0 as well.
                den[s * blocks + b] = s == 0 ? double(m) : (1.5 + uniform(engine)) * m;
            }
        const auto estimates = block_jackknife::estimate_all(num, den, markers, blocks);
        ASSERT_EQ(estimates.size(), statistics);
        for (std::size_t s = 0; s < statistics; ++s)
        {
            const std::vector<double> n(num.begin() + s * blocks, num.begin() + (s + 1) * blocks);
            const std::vector<double> d(den.begin() + s * blocks, den.begin() + (s + 1) * blocks);
            const std::vector<std::size_t> m(markers.begin() + s * blocks, markers.begin() + (s + 1) * blocks);
            double a = 0, c = 0;
            for (std::size_t b = 0; b < blocks; ++b)
            {
                a += n[b];
                c += d[b];
            }
            EXPECT_NEAR(estimates[s].value, a / c, 1e-15);
            const double se = direct_error(n, d, m);
            // The tolerance scales with the error itself, unlike the absolute one used for the
            // value.
            EXPECT_NEAR(estimates[s].standard_error, se, 1e-12 * se);
            EXPECT_NEAR(estimates[s].z, a / c / se, 1e-9);
        }
    }

    /// For equal blocks and a mean (denominators the block sizes), the
    /// weighted jackknife is the textbook one: (B - 1) / B times the sum of
    /// squared deviations of the delete-one means; for blocks of one marker
    /// that is the standard error of the mean, s / sqrt(n).
    TEST(BlockJackknife, MeanOfSingleMarkers)
    {
        const std::vector<double> x = {0.3, -1.2, 2.5, 0.7, 0.1, -0.4};
        // With ones as denominators and blocks of one marker, h is 6 and a pseudo-value is 6 *
        // mean - 5 * left, which is just x_b. The variance then becomes ss / 5 / 6, the square of
        // s / sqrt(6).
        const std::vector<double> ones(x.size(), 1.0);
        const std::vector<std::size_t> sizes(x.size(), 1);
        const auto e = block_jackknife::estimate_one(x.data(), ones.data(), sizes.data(), x.size());
        double mean = 0;
        for (const double v : x)
            mean += v / x.size();
        double ss = 0;
        for (const double v : x)
            ss += (v - mean) * (v - mean);
        const double s = std::sqrt(ss / (x.size() - 1));
        EXPECT_NEAR(e.value, mean, 1e-15);
        EXPECT_NEAR(e.standard_error, s / std::sqrt(double(x.size())), 1e-14);
    }

    TEST(BlockJackknife, LeaveOneOutAndDegenerateCases)
    {
        const double num[3] = {1, 2, 3};
        const double den[3] = {2, 0, 4};
        double out[3];
        // Both totals are 6, so leaving out block 0 gives (6 - 1) / (6 - 2) = 5/4. Block 1 has a
        // denominator of 0 and still counts, since its numerator is removed: 4/6. The output array
        // needs room for one ratio per block.
        block_jackknife::leave_one_out(num, den, 3, out);
        EXPECT_DOUBLE_EQ(out[0], 5.0 / 4.0);
        EXPECT_DOUBLE_EQ(out[1], 4.0 / 6.0);
        EXPECT_DOUBLE_EQ(out[2], 3.0 / 2.0);
        // One block with markers gives no error; a denominator of 0 no
        // estimate.
        const auto one = block_jackknife::estimate_all({1.0, 0.0}, {2.0, 0.0}, {4, 0}, 2);
        EXPECT_DOUBLE_EQ(one[0].value, 0.5);
        // The estimate stays usable when only the error is undefined, so callers have to test the
        // two separately.
        EXPECT_TRUE(std::isnan(one[0].standard_error));
        EXPECT_TRUE(std::isnan(one[0].z));
        const auto none = block_jackknife::estimate_all({1.0, 2.0}, {0.0, 0.0}, {1, 1}, 2);
        // The sums are 3 and 0, and the result must be NaN, not the infinity that a plain division
        // would give.
        EXPECT_TRUE(std::isnan(none[0].value));
        EXPECT_TRUE(block_jackknife::estimate_all({}, {}, {}, 0).empty());
    }
}
