// The SVD start: its truncated SVD against LAPACK's dense one of the same
// centred calls, the constraints of the Q and F it returns, its bits at any
// thread count, and how near it lands to the truth of a simulated set.

#include <gtest/gtest.h>

#include <lapacke.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qf/local_plan.hpp"
#include "qf/svd_start.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"
#include "tarn/thread_team.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_local_plan<double> local_plan;
    typedef tarn::basic_svd_start<double, local_plan> svd_start;

    /// Calls drawn from K populations: individual i mostly of population
    /// i mod K, a share of missing calls.
    struct population
    {
        matrix q;
        matrix f;
        tarn::char_matrix codes;
    };

    // One engine feeds Q, then F, then the calls, so a seed fixes the whole set. Adding a draw or
    // changing the order of the loops changes the data behind the thresholds below.
    population simulate(std::size_t individuals, std::size_t markers, std::size_t k_size, double missing,
                        std::uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        population p;
        p.q = matrix(individuals, k_size);
        for (std::size_t i = 0; i < individuals; ++i)
        {
            double sum = 0;
            // The own component weighs between 3 and 4, the others between 0 and 1 each. With
            // three components the own share is therefore never below about 3 / (3 + 1 + 1) = 0.6
            // once the row is divided by its sum.
            for (std::size_t k = 0; k < k_size; ++k)
                sum += p.q(i, k) = (k == i % k_size ? 3.0 : 0.0) + unit(rng);
            for (std::size_t k = 0; k < k_size; ++k)
                p.q(i, k) /= sum;
        }
        p.f = matrix(k_size, markers);
        // Frequencies stay within 0.05 and 0.95, so no marker is fixed in a population.
        for (std::size_t n = 0; n < p.f.get_length(); ++n)
            p.f[n] = 0.05 + 0.9 * unit(rng);
        p.codes = tarn::char_matrix(individuals, markers);
        for (std::size_t i = 0; i < individuals; ++i)
            for (std::size_t j = 0; j < markers; ++j)
            {
                double a = 0;
                for (std::size_t k = 0; k < k_size; ++k)
                    a += p.q(i, k) * p.f(k, j);
                // Two independent draws against the individual's own frequency a give 0, 1 or 2
                // copies. At a = 0.5 that is 0, 1, 2 with chances 1/4, 1/2, 1/4.
                const int copies = (unit(rng) < a) + (unit(rng) < a);
                // The missing draw is made even at a rate of 0, where it can never succeed, so the
                // rate changes which calls are hidden but not the copies drawn.
                p.codes(i, j) = unit(rng) < missing ? '3' : char('0' + copies);
            }
        return p;
    }

    /// The centred calls as svd_start centres them, dense.
    matrix centred(const tarn::char_matrix& codes)
    {
        const std::size_t height = codes.get_height();
        const std::size_t width = codes.get_width();
        matrix x(height, width);
        for (std::size_t j = 0; j < width; ++j)
        {
            double sum = 0;
            std::size_t called = 0;
            for (std::size_t i = 0; i < height; ++i)
                if (codes(i, j) != '3')
                {
                    sum += codes(i, j) - '0';
                    ++called;
                }
            // A marker without a call gets mean 0 instead of 0/0. A missing cell becomes 0 after
            // centring, which equals filling in the mean: codes 0, 2, 3 have mean 1 and give -1,
            // 1, 0.
            const double mean = called == 0 ? 0.0 : sum / double(called);
            for (std::size_t i = 0; i < height; ++i)
                x(i, j) = codes(i, j) == '3' ? 0.0 : (codes(i, j) - '0') - mean;
        }
        return x;
    }

    // Comparing the pattern is stricter than ==, which takes 0.0 and -0.0 as equal, and unlike ==
    // it accepts the same NaN twice. memcpy reads the pattern without breaking the aliasing rules.
    std::uint64_t bits(double x)
    {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
}

TEST(svd_start, truncated_svd_matches_a_dense_svd)
{
    struct svd_case
    {
        const char* name;
        std::size_t individuals, markers, k_size, rank;
        double missing;
        bool low_rank; // every individual a copy of one of k_size prototypes
    };
    // Exact rank (the randomized range holds the whole span), a projection
    // as wide as the matrix, and tiles that do not divide the sizes.
    const svd_case cases[] = {
        {"three prototypes", 30, 500, 3, 2, 0.0, true},
        {"five prototypes over several tiles", 600, 300, 5, 4, 0.0, true},
        {"projection as wide as the height", 9, 40, 3, 2, 0.1, false},
        {"projection as wide as the width", 50, 11, 3, 2, 0.1, false},
    };
    for (const svd_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        population p = simulate(c.individuals, c.markers, c.k_size, c.missing, 7);
        // Rows below k_size copy themselves, so the prototypes are intact whenever they are read.
        // Centring takes one more from the rank: 30 copies of 3 prototypes have rank 2 at most,
        // which is the rank asked for.
        if (c.low_rank)
            for (std::size_t i = 0; i < c.individuals; ++i)
                for (std::size_t j = 0; j < c.markers; ++j)
                    p.codes(i, j) = p.codes(i % c.k_size, j);
        const tarn::packed_genotypes packed = tarn::packed_genotypes::from_codes(p.codes);
        const tarn::thread_team team(3);
        local_plan plan(packed.get_width());
        svd_start start(packed, team, plan);
        const svd_start::truncated_svd svd = start.compute_svd(c.rank, 5);

        // LAPACK overwrites x, so it serves this one call only. The 'S' jobs return the thin
        // factors, with m columns in u and m rows in vt; in row-major order each leading dimension
        // is a column count, m for u and markers for vt.
        matrix x = centred(p.codes);
        const std::size_t m = std::min(c.individuals, c.markers);
        std::vector<double> s(m), superb(m);
        matrix u(c.individuals, m), vt(m, c.markers);
        ASSERT_EQ(0, LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'S', 'S', int(c.individuals), int(c.markers), x.get_data(),
                                    int(c.markers), s.data(), u.get_data(), int(m), vt.get_data(), int(c.markers),
                                    superb.data()));
        ASSERT_EQ(c.rank, svd.s.size());
        for (std::size_t k = 0; k < c.rank; ++k)
        {
            // The bound scales with the largest singular value, since rounding in a small one is
            // of the size of the whole matrix's.
            EXPECT_NEAR(s[k], svd.s[k], 1e-9 * s[0]) << "singular value " << k;
            // The same vectors up to sign.
            double uu = 0;
            double vv = 0;
            for (std::size_t i = 0; i < c.individuals; ++i)
                uu += u(i, k) * svd.u(i, k);
            for (std::size_t j = 0; j < c.markers; ++j)
                vv += vt(k, j) * svd.v(j, k);
            // For unit vectors the product is 1 or -1 only when they lie on one line, so its size
            // tests the direction and leaves the sign free.
            EXPECT_NEAR(1.0, std::fabs(uu), 1e-9) << "left vector " << k;
            EXPECT_NEAR(1.0, std::fabs(vv), 1e-9) << "right vector " << k;
            // A pair may flip u and v together, as -1 times -1 leaves the product u s v'
            // unchanged. One flipped alone gives uu * vv = -1 and would negate that component.
            EXPECT_GT(uu * vv, 0.0) << "signs of pair " << k;
        }
    }
}

TEST(svd_start, start_keeps_the_constraints_and_lands_near_the_truth)
{
    const population p = simulate(300, 2000, 3, 0.02, 11);
    const tarn::packed_genotypes packed = tarn::packed_genotypes::from_codes(p.codes);
    const tarn::thread_team team(2);
    local_plan plan(packed.get_width());
    svd_start start(packed, team, plan);
    matrix q, f;
    const double lo = 1e-3;
    start.compute_start(3, lo, 1 - lo, 1, q, f);
    // The sizes are asserted first because the loops below index by them.
    ASSERT_EQ(300u, q.get_height());
    ASSERT_EQ(3u, q.get_width());
    ASSERT_EQ(3u, f.get_height());
    ASSERT_EQ(2000u, f.get_width());
    for (std::size_t i = 0; i < q.get_height(); ++i)
    {
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k)
        {
            EXPECT_GE(q(i, k), svd_start::q_floor);
            EXPECT_LE(q(i, k), 1.0);
            sum += q(i, k);
        }
        EXPECT_NEAR(1.0, sum, 1e-12);
    }
    for (std::size_t n = 0; n < f.get_length(); ++n)
    {
        EXPECT_GE(f[n], lo);
        EXPECT_LE(f[n], 1 - lo);
    }
    // Components come in any order: match each to the truth's by Q.
    double error = 0;
    for (std::size_t k = 0; k < 3; ++k)
    {
        // Larger than any possible distance, so the first truth column always replaces it.
        double best = 1e300;
        for (std::size_t t = 0; t < 3; ++t)
        {
            double d = 0;
            for (std::size_t i = 0; i < 300; ++i)
                d += std::fabs(q(i, k) - p.q(i, t));
            best = std::min(best, d);
        }
        error += best;
    }
    // The error sums 3 components of 300 individuals, 900 cells, so the bound is a mean absolute
    // difference of 0.05 per cell.
    EXPECT_LT(error / 900.0, 0.05);
}

TEST(svd_start, same_bits_for_any_number_of_threads)
{
    // More than one tile each way, and a last tile cut short.
    const population p = simulate(530, 700, 4, 0.05, 3);
    const tarn::packed_genotypes packed = tarn::packed_genotypes::from_codes(p.codes);
    // One plan serves every team below, so a run must also not depend on what earlier runs left in
    // it.
    local_plan plan(packed.get_width());
    matrix q1, f1;
    {
        const tarn::thread_team team(1);
        svd_start(packed, team, plan).compute_start(4, 1e-6, 1 - 1e-6, 9, q1, f1);
    }
    for (const std::size_t threads : {2, 3, 8})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const tarn::thread_team team(threads);
        matrix q, f;
        svd_start(packed, team, plan).compute_start(4, 1e-6, 1 - 1e-6, 9, q, f);
        ASSERT_EQ(q1.get_length(), q.get_length());
        ASSERT_EQ(f1.get_length(), f.get_length());
        // An assertion ends the test at the first differing cell rather than reporting up to 2120
        // cells of Q and 2800 of F.
        for (std::size_t n = 0; n < q.get_length(); ++n)
            ASSERT_EQ(bits(q1[n]), bits(q[n])) << "Q cell " << n;
        for (std::size_t n = 0; n < f.get_length(); ++n)
            ASSERT_EQ(bits(f1[n]), bits(f[n])) << "F cell " << n;
    }
}
