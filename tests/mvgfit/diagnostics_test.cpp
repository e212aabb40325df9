// S, its block sums, the jackknife and the variance-explained share, checked
// against direct computations and closed forms; refits against the free
// optimum, which is S itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/diagnostics.hpp"
#include "mvgfit/jackknife.hpp"
#include "mvgfit/moments.hpp"
#include "mvgfit/residuals.hpp"
#include "mvgfit/treeless_controller.hpp"
#include "tarn/matrix.hpp"
#include "../tree/tree_test_util.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_moments<double> moments;
    typedef tarn::basic_jackknife<double> jackknife;

    // Input for moments: rf holds one row per component and one column per marker, and mu one
    // entry per marker, whose mu * (1 - mu) divides that marker's products in S.
    struct data
    {
        matrix rf;
        matrix mu;
    };

    // Draws mu, the shared part and then the rows from one generator, so reordering the draws
    // changes the data of every test that uses a given seed. The library distributions may differ
    // between platforms, so tests compare two computations on the same data and not against stored
    // numbers.
    data random_data(std::size_t rk, std::size_t markers, unsigned seed)
    {
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> normal(0.0, 0.2);
        // Keeps mu away from 0 and 1, where the divisor mu * (1 - mu) would vanish; here it is at
        // least 0.05 * 0.95 = 0.0475.
        std::uniform_real_distribution<double> uniform(0.05, 0.95);
        data d{matrix(rk, markers), matrix(markers, 1)};
        for (std::size_t j = 0; j < markers; ++j)
        {
            // A shared part keeps every covariance well above 0, where the
            // objective refuses C.
            d.mu[j] = uniform(rng);
            const double shared = normal(rng);
            for (std::size_t k = 0; k < rk; ++k)
                d.rf(k, j) = shared + normal(rng) + 0.1 * static_cast<double>(k);
        }
        return d;
    }

    /// S over the markers [begin, end) except [skip_begin, skip_end), by the
    /// definition.
    double direct_s(const data& d, std::size_t i, std::size_t k, std::size_t skip_begin, std::size_t skip_end)
    {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t j = 0; j < d.rf.get_width(); ++j)
        {
            // The skipped range is half-open, so equal ends skip nothing and give S over all
            // markers.
            if (j >= skip_begin && j < skip_end)
                continue;
            sum += d.rf(i, j) * d.rf(k, j) / (d.mu[j] * (1.0 - d.mu[j]));
            ++n;
        }
        // Divides by the markers kept, not by the width; skipping every marker would give 0 / 0.
        return sum / static_cast<double>(n);
    }

    // The width comes from the first row, so there must be at least one row and none may be longer
    // than the first.
    matrix from_rows(const std::vector<std::vector<double>>& rows)
    {
        matrix m(rows.size(), rows[0].size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                m(r, c) = rows[r][c];
        return m;
    }

    TEST(moments, s_and_every_block_deleted_s_match_the_definition)
    {
        const data d = random_data(3, 103, 7);
        // 103 is not a multiple of 10, so the blocks differ in size: three of 11 markers and seven
        // of 10.
        const std::size_t blocks = 10;
        const moments m(d.rf, d.mu, blocks);
        std::size_t covered = 0;
        // The index one past the last block leaves nothing out, which is why the loop runs to b ==
        // blocks and the skipped range is then empty.
        for (std::size_t b = 0; b <= blocks; ++b)
        {
            matrix s;
            m.leave_out(b, s);
            const std::size_t begin = b < blocks ? moments::block_begin(b, blocks, 103) : 0;
            const std::size_t end = b < blocks ? moments::block_begin(b + 1, blocks, 103) : 0;
            if (b < blocks)
            {
                EXPECT_GE(end - begin, 10u);
                EXPECT_LE(end - begin, 11u);
                covered += end - begin;
            }
            // Covers both triangles, so leave_out has to fill the whole matrix and not just the
            // lower half.
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(s(i, k), direct_s(d, i, k, begin, end), 1e-12 * (1 + std::fabs(s(i, k))))
                        << "block " << b << " cell " << i << "," << k;
        }
        // With the sizes summing to 103 and the last boundary at 103, no marker is dropped from
        // the blocks or counted twice.
        EXPECT_EQ(covered, 103u);
        EXPECT_EQ(moments::block_begin(blocks, blocks, 103), 103u);
    }

    /// For a mean the pseudo-values are the block means, so the weighted
    /// jackknife has a closed form; with one marker a block it is the
    /// textbook standard error of the mean.
    TEST(jackknife, errors_of_s_for_one_component_pair_are_those_of_a_mean)
    {
        // With a single component S has one cell, the mean over markers of the y computed below.
        const data d = random_data(1, 10, 3);
        std::vector<double> y(10);
        for (std::size_t j = 0; j < 10; ++j)
            y[j] = d.rf(0, j) * d.rf(0, j) / (d.mu[j] * (1.0 - d.mu[j]));

        // Ten blocks hold one marker each; 3 and 4 do not divide 10, so their blocks are unequal
        // and the weights matter.
        for (const std::size_t blocks : {std::size_t(10), std::size_t(3), std::size_t(4)})
        {
            const moments m(d.rf, d.mu, blocks);
            const double error = tarn::basic_diagnostics<double>::s_errors(m)[0];

            double mean = 0.0;
            for (const double v : y)
                mean += v / 10.0;
            std::vector<double> block_mean(blocks, 0.0);
            std::vector<double> size(blocks, 0.0);
            for (std::size_t b = 0; b < blocks; ++b)
            {
                for (std::size_t j = moments::block_begin(b, blocks, 10); j < moments::block_begin(b + 1, blocks, 10);
                     ++j)
                {
                    block_mean[b] += y[j];
                    size[b] += 1.0;
                }
                block_mean[b] /= size[b];
            }
            // The quotient in the loop is the mean with block b left out. Each term reduces to
            // mean - size * block_mean / 10, and these sum to (blocks - 1) * mean, so centre comes
            // back to the plain mean up to rounding.
            double centre = static_cast<double>(blocks) * mean;
            for (std::size_t b = 0; b < blocks; ++b)
                centre -= (1.0 - size[b] / 10.0) * (10.0 * mean - size[b] * block_mean[b]) / (10.0 - size[b]);
            double var = 0.0;
            // The divisor is n / size - 1: 9 for a block of one marker, 1.5 for a block of four. A
            // single block holding all markers would make it 0.
            for (std::size_t b = 0; b < blocks; ++b)
                var += (block_mean[b] - centre) * (block_mean[b] - centre) / (10.0 / size[b] - 1.0);
            var /= static_cast<double>(blocks);
            EXPECT_NEAR(error, std::sqrt(var), 1e-12) << blocks << " blocks";

            if (blocks == 10)
            {
                // With one marker a block, every divisor above is 9 and the average is over 10
                // blocks, which gives ss / 9 / 10.
                double ss = 0.0;
                for (const double v : y)
                    ss += (v - mean) * (v - mean);
                EXPECT_NEAR(error, std::sqrt(ss / 9.0 / 10.0), 1e-12);
            }
        }
    }

    TEST(residuals, variance_explained_of_a_hand_made_case)
    {
        const matrix s = from_rows({{2.0, 1.0}, {1.0, 4.0}});
        const matrix c = from_rows({{2.0, 1.0}, {1.0, 3.0}});
        // Cells 2, 1, 4 around their mean 7/3: 42/9; the residuals' squares: 1.
        EXPECT_NEAR(tarn::basic_residuals<double>::variance_explained(s, c), 1.0 - 9.0 / 42.0, 1e-15);
        EXPECT_DOUBLE_EQ(tarn::basic_residuals<double>::variance_explained(s, s), 1.0);
        // A single cell has no spread around its own mean, so the share is undefined and NaN is
        // expected, although the residual is 1.
        EXPECT_TRUE(std::isnan(tarn::basic_residuals<double>::variance_explained(from_rows({{2.0}}),
                                                                                  from_rows({{1.0}}))));

        // The errors are the lower triangle row by row: (0,0), (1,0), (1,1). Cell (1,1) therefore
        // has residual 4 - 3 = 1 and error 2, which standardizes to 0.5.
        const tarn::basic_residuals<double> r(s, c, {0.5, 0.25, 2.0});
        EXPECT_DOUBLE_EQ(r.residual(1, 1), 1.0);
        EXPECT_DOUBLE_EQ(r.standardized(1, 1), 0.5);
        EXPECT_DOUBLE_EQ(r.standardized(0, 1), 0.0);
        EXPECT_DOUBLE_EQ(r.s_error(1, 0), 0.25);
        const std::string text = r.text({"edge 2 = above 0,1 + above 2"});
        for (const char* heading : {"[S]\n2 2\n", "[C]\n2 2\n", "[S - C]\n2 2\n", "[Standard Error of S]\n2 2\n",
                                    "[(S - C) / Standard Error of S]\n2 2\n", "[Variance Explained]\n",
                                    "[Fitted Only By Their Sum]\nedge 2 = above 0,1 + above 2\n"})
            EXPECT_NE(text.find(heading), std::string::npos) << heading;
    }

    /// In the free mode the refit on any subset of markers is that subset's
    /// S, so the refits' jackknife must reproduce S's own jackknife.
    TEST(refit, free_refits_find_s_and_reproduce_its_jackknife)
    {
        const tarn::test::temp_dir dir;
        const std::vector<std::string> files = tarn::test::write_small_inputs(dir, 3);
        const auto settings = tarn::test::make_settings(files);
        // Two components match the three populations of the input files, whose own frequencies are
        // replaced before the controller is built from the settings.
        const data d = random_data(2, 400, 11);
        settings->rf = d.rf;
        settings->mu = d.mu;
        tarn::basic_treeless_controller<double> controller(*settings);

        const moments m(d.rf, d.mu, 20);
        tarn::basic_refit<double> refit(controller, m);
        const std::vector<double> start = {0.5, 0.1, 0.5};
        // Index 20 equals the number of blocks, so this fit uses all markers, as does
        // leave_out(20, s) below.
        const std::vector<double> fitted = refit.fit(20, start);
        matrix s;
        m.leave_out(20, s);
        const std::vector<double> s_errors = tarn::basic_diagnostics<double>::s_errors(m);
        // A thousandth of a standard error leaves room for the optimizer's stopping point while
        // staying negligible beside the sampling error.
        EXPECT_NEAR(fitted[0], s(0, 0), 1e-3 * s_errors[0]);
        EXPECT_NEAR(fitted[1], s(1, 0), 1e-3 * s_errors[1]);
        EXPECT_NEAR(fitted[2], s(1, 1), 1e-3 * s_errors[2]);

        const auto reported = controller.report_parameters(3);
        ASSERT_EQ(reported.size(), 3u);
        EXPECT_EQ(reported[1].name, "C[1][0]");
        const auto result = tarn::basic_diagnostics<double>::jackknife(refit, m, reported, start);
        // S's cells row by row are (0,0), (1,0), (1,1): the parameter order.
        for (std::size_t p = 0; p < 3; ++p)
        {
            // The parameters here are the cells of C themselves, so the errors of the parameters
            // and those of C must both equal the errors of S.
            EXPECT_NEAR(result.errors[p], s_errors[p], 1e-3 * s_errors[p]) << p;
            EXPECT_NEAR(result.c_errors[p], s_errors[p], 1e-3 * s_errors[p]) << p;
        }
    }
}
