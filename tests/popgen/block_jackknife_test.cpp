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
    /// pseudo-values of the weighted jackknife (h_b = n / m_b).
    double direct_error(const std::vector<double>& num, const std::vector<double>& den,
                        const std::vector<std::size_t>& sizes)
    {
        const std::size_t blocks = sizes.size();
        double n = 0, sum_num = 0, sum_den = 0;
        for (std::size_t b = 0; b < blocks; ++b)
        {
            n += sizes[b];
            sum_num += num[b];
            sum_den += den[b];
        }
        const double full = sum_num / sum_den;
        std::vector<double> left(blocks);
        for (std::size_t b = 0; b < blocks; ++b)
        {
            double a = 0, d = 0;
            for (std::size_t c = 0; c < blocks; ++c)
                if (c != b)
                {
                    a += num[c];
                    d += den[c];
                }
            left[b] = a / d;
        }
        double mean = 0;
        for (std::size_t b = 0; b < blocks; ++b)
            mean += full - left[b] + sizes[b] * left[b] / n;
        double var = 0;
        for (std::size_t b = 0; b < blocks; ++b)
        {
            const double h = n / sizes[b];
            const double pseudo = h * full - (h - 1) * left[b];
            var += (pseudo - mean) * (pseudo - mean) / (h - 1);
        }
        return std::sqrt(var / blocks);
    }

    TEST(BlockJackknife, AgainstDirectLoop)
    {
        std::mt19937 engine(7);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        const std::vector<std::size_t> sizes = {5, 9, 3, 12, 7, 1, 6};
        const std::size_t blocks = sizes.size();
        const std::size_t statistics = 3;
        std::vector<double> num(statistics * blocks), den(statistics * blocks);
        for (std::size_t s = 0; s < statistics; ++s)
            for (std::size_t b = 0; b < blocks; ++b)
            {
                num[s * blocks + b] = uniform(engine) * sizes[b];
                den[s * blocks + b] = s == 0 ? double(sizes[b]) : (1.5 + uniform(engine)) * sizes[b];
            }
        const auto estimates = block_jackknife::estimate_all(num, den, sizes);
        ASSERT_EQ(estimates.size(), statistics);
        for (std::size_t s = 0; s < statistics; ++s)
        {
            const std::vector<double> n(num.begin() + s * blocks, num.begin() + (s + 1) * blocks);
            const std::vector<double> d(den.begin() + s * blocks, den.begin() + (s + 1) * blocks);
            double a = 0, c = 0;
            for (std::size_t b = 0; b < blocks; ++b)
            {
                a += n[b];
                c += d[b];
            }
            EXPECT_NEAR(estimates[s].value, a / c, 1e-15);
            const double se = direct_error(n, d, sizes);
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
        const std::vector<double> ones(x.size(), 1.0);
        const std::vector<std::size_t> sizes(x.size(), 1);
        const auto e = block_jackknife::estimate_all(x, ones, sizes);
        double mean = 0;
        for (const double v : x)
            mean += v / x.size();
        double ss = 0;
        for (const double v : x)
            ss += (v - mean) * (v - mean);
        const double s = std::sqrt(ss / (x.size() - 1));
        EXPECT_NEAR(e[0].value, mean, 1e-15);
        EXPECT_NEAR(e[0].standard_error, s / std::sqrt(double(x.size())), 1e-14);
    }

    TEST(BlockJackknife, LeaveOneOutAndDegenerateCases)
    {
        const double num[3] = {1, 2, 3};
        const double den[3] = {2, 0, 4};
        double out[3];
        block_jackknife::leave_one_out(num, den, 3, out);
        EXPECT_DOUBLE_EQ(out[0], 5.0 / 4.0);
        EXPECT_DOUBLE_EQ(out[1], 4.0 / 6.0);
        EXPECT_DOUBLE_EQ(out[2], 3.0 / 2.0);
        // One block gives no error; a denominator of 0 no estimate.
        const auto one = block_jackknife::estimate_all({1.0}, {2.0}, {4});
        EXPECT_DOUBLE_EQ(one[0].value, 0.5);
        EXPECT_TRUE(std::isnan(one[0].standard_error));
        const auto none = block_jackknife::estimate_all({1.0, 2.0}, {0.0, 0.0}, {1, 1});
        EXPECT_TRUE(std::isnan(none[0].value));
        EXPECT_TRUE(block_jackknife::estimate_all({}, {}, {}).empty());
    }

    /// Statistics beyond one chunk get the estimates they get alone.
    TEST(BlockJackknife, Chunks)
    {
        const std::size_t blocks = 4;
        const std::size_t statistics = block_jackknife::chunk + 3;
        std::vector<double> num(statistics * blocks), den(statistics * blocks, 1.0);
        for (std::size_t n = 0; n < num.size(); ++n)
            num[n] = std::sin(double(n));
        const std::vector<std::size_t> sizes = {1, 2, 1, 3};
        const auto all = block_jackknife::estimate_all(num, den, sizes);
        for (const std::size_t s : {std::size_t(0), block_jackknife::chunk - 1, block_jackknife::chunk, statistics - 1})
        {
            const std::vector<double> n(num.begin() + s * blocks, num.begin() + (s + 1) * blocks);
            const auto alone = block_jackknife::estimate_all(n, std::vector<double>(blocks, 1.0), sizes);
            EXPECT_EQ(all[s].value, alone[0].value);
            EXPECT_EQ(all[s].standard_error, alone[0].standard_error);
        }
    }
}
