// The accelerator on maps whose answer is known: a linear contraction towards
// a known (Q, F), which extrapolation must solve in a few cycles, and a
// log-likelihood that punishes every extrapolated point, which must never be
// kept.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "qf/accelerator.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_accelerator<double> accelerator;

    void fill(matrix& m, const std::vector<double>& values)
    {
        for (std::size_t c = 0; c < values.size(); ++c)
            m[c] = values[c];
    }

    /// M(x) = x* + rate (x - x*) on every cell: an affine map that keeps Q
    /// rows on the simplex and F inside (0, 1), converging linearly at the
    /// given rate (slowly for a rate near 1, as alternating steps do along a
    /// ridge). The log-likelihood is minus the squared distance to x*.
    struct contraction
    {
        matrix q_star = matrix(3, 2);
        matrix f_star = matrix(2, 4);
        double rate_q = 0.9;
        double rate_f = 0.95;
        std::size_t maps = 0;
        std::size_t complements = 0;

        contraction()
        {
            fill(q_star, {0.7, 0.3, 0.2, 0.8, 0.5, 0.5});
            fill(f_star, {0.1, 0.4, 0.6, 0.9, 0.3, 0.2, 0.8, 0.5});
        }

        void apply(matrix& q, matrix& f)
        {
            ++maps;
            for (std::size_t c = 0; c < q.get_length(); ++c)
                q[c] = q_star[c] + rate_q * (q[c] - q_star[c]);
            for (std::size_t c = 0; c < f.get_length(); ++c)
                f[c] = f_star[c] + rate_f * (f[c] - f_star[c]);
        }

        double lle(const matrix& q, const matrix& f) const
        {
            double total = 0;
            for (std::size_t c = 0; c < q.get_length(); ++c)
                total -= (q[c] - q_star[c]) * (q[c] - q_star[c]);
            for (std::size_t c = 0; c < f.get_length(); ++c)
                total -= (f[c] - f_star[c]) * (f[c] - f_star[c]);
            return total;
        }
    };

    void start(matrix& q, matrix& f)
    {
        q.resize(3, 2);
        f.resize(2, 4);
        fill(q, {0.1, 0.9, 0.9, 0.1, 0.05, 0.95});
        fill(f, {0.9, 0.1, 0.1, 0.2, 0.9, 0.9, 0.1, 0.1});
    }
}

TEST(accelerator, solves_a_linear_contraction_in_far_fewer_maps)
{
    contraction m;
    matrix q, f, fb;
    start(q, f);
    accelerator acc{tarn::basic_qf_limits<double>()};
    double lle = m.lle(q, f);
    std::size_t cycles = 0;
    while (lle < -1e-20 && cycles < 50)
    {
        const double next = acc.cycle(
            q, f, fb, [&m](matrix& q_, matrix& f_, matrix&) { m.apply(q_, f_); },
            [&m](const matrix&, matrix&) { ++m.complements; },
            [&m](const matrix& q_, const matrix& f_, const matrix&) { return m.lle(q_, f_); });
        EXPECT_GE(next, lle) << "cycle " << cycles;
        EXPECT_DOUBLE_EQ(next, m.lle(q, f));
        lle = next;
        ++cycles;
    }
    EXPECT_EQ(m.maps, 3 * cycles);
    // Plain iterations need log(1e-20) / log(0.95) / 2, about 450 maps, to
    // come this close; each cycle costs three.
    EXPECT_LT(m.maps, 90u);
    for (std::size_t c = 0; c < q.get_length(); ++c)
        EXPECT_NEAR(q[c], m.q_star[c], 1e-9);
    for (std::size_t c = 0; c < f.get_length(); ++c)
        EXPECT_NEAR(f[c], m.f_star[c], 1e-9);
    EXPECT_GT(acc.get_bound(), 1.0) << "the step bound never grew";
}

TEST(accelerator, never_keeps_a_point_worse_than_the_plain_iterate)
{
    // The log-likelihood calls of a cycle come in order: x2, then M(x'). The
    // first cycles rate honestly and let the step bound grow; from then on
    // M(x') is rated far below x2, so every cycle must end on x2 = M(M(x0))
    // itself, with its 1 - F recomputed, and shrink the bound.
    contraction m;
    matrix q, f, fb;
    start(q, f);
    accelerator acc{tarn::basic_qf_limits<double>()};
    for (int cycle = 0; cycle < 8; ++cycle)
    {
        const bool reject = cycle >= 3;
        matrix q2 = q;
        matrix f2 = f;
        contraction reference = m;
        reference.apply(q2, f2);
        reference.apply(q2, f2);
        std::size_t calls = 0;
        const std::size_t complements_before = m.complements;
        const double bound_before = acc.get_bound();
        const double kept = acc.cycle(
            q, f, fb, [&m](matrix& q_, matrix& f_, matrix&) { m.apply(q_, f_); },
            [&m](const matrix&, matrix&) { ++m.complements; },
            [&](const matrix& q_, const matrix& f_, const matrix&) {
                return ++calls == 2 && reject ? -1.0e9 : m.lle(q_, f_);
            });
        EXPECT_EQ(calls, 2u);
        if (!reject)
            continue;
        SCOPED_TRACE(cycle);
        EXPECT_EQ(kept, m.lle(q2, f2));
        for (std::size_t c = 0; c < q.get_length(); ++c)
            EXPECT_EQ(q[c], q2[c]);
        for (std::size_t c = 0; c < f.get_length(); ++c)
            EXPECT_EQ(f[c], f2[c]);
        EXPECT_GT(m.complements, complements_before) << "the kept point's 1 - F was not recomputed";
        EXPECT_EQ(acc.get_bound(), std::fmax(1.0, bound_before / accelerator::growth));
        if (cycle == 3)
        {
            EXPECT_GT(bound_before, 1.0) << "no extrapolated point was rejected";
        }
    }
}

TEST(accelerator, extrapolated_points_keep_every_limit)
{
    // A map that pushes every cell past its limits: Q rows towards
    // (1.3, -0.3) and F towards 1.2. The extrapolated points must land on the
    // limits, the forced first row of F and a fixed Q must not move at all.
    struct limits_case
    {
        const char* name;
        bool fixed_q;
        std::size_t forced_rows;
    };
    const std::vector<limits_case> cases = {{"free", false, 0}, {"fin-force row", false, 1}, {"fixed Q", true, 0}};
    for (const limits_case& lc : cases)
    {
        SCOPED_TRACE(lc.name);
        tarn::basic_qf_limits<double> limits;
        limits.f_lo = 0.01;
        limits.f_hi = 0.98;
        limits.forced_f_rows = lc.forced_rows;
        limits.fixed_q = lc.fixed_q;
        matrix q, f, fb;
        start(q, f);
        const matrix q_start = q;
        const matrix f_start = f;
        accelerator acc(limits);
        std::size_t seen = 0;
        auto map = [&](matrix& q_, matrix& f_, matrix&) {
            // A plain step that itself stays inside, moving slowly outwards.
            if (!lc.fixed_q)
                for (std::size_t i = 0; i < q_.get_height(); ++i)
                {
                    q_(i, 0) = std::fmin(q_(i, 0) + 0.1 * (1.0 - q_(i, 0)), 0.999999);
                    q_(i, 1) = 1.0 - q_(i, 0);
                }
            for (std::size_t k = lc.forced_rows; k < f_.get_height(); ++k)
                for (std::size_t j = 0; j < f_.get_width(); ++j)
                    f_(k, j) = std::fmin(f_(k, j) + 0.05 * (1.0 - f_(k, j)), 0.98);
        };
        auto check = [&](const matrix& q_, const matrix& f_) {
            ++seen;
            for (std::size_t i = 0; i < q_.get_height(); ++i)
            {
                EXPECT_NEAR(q_(i, 0) + q_(i, 1), 1.0, 1e-15);
                for (std::size_t k = 0; k < 2; ++k)
                {
                    EXPECT_GE(q_(i, k), lc.fixed_q ? 0.0 : 1.0e-6);
                    EXPECT_LE(q_(i, k), lc.fixed_q ? 1.0 : 0.999999);
                    if (lc.fixed_q)
                    {
                        EXPECT_EQ(q_(i, k), q_start(i, k));
                    }
                }
            }
            for (std::size_t k = 0; k < f_.get_height(); ++k)
                for (std::size_t j = 0; j < f_.get_width(); ++j)
                {
                    if (k < lc.forced_rows)
                        EXPECT_EQ(f_(k, j), f_start(k, j));
                    else
                    {
                        EXPECT_GE(f_(k, j), 0.01);
                        EXPECT_LE(f_(k, j), 0.98);
                    }
                }
            // Rated by closeness to the far corner, so long steps are kept.
            double total = 0;
            for (std::size_t c = 0; c < f_.get_length(); ++c)
                total += f_[c];
            for (std::size_t i = 0; i < q_.get_height(); ++i)
                total += q_(i, 0);
            return total;
        };
        // The complement callable sees every extrapolated point (q is
        // changed in place) before M does.
        auto complement = [&](const matrix& f_, matrix&) { check(q, f_); };
        auto lle = [&](const matrix& q_, const matrix& f_, const matrix&) { return check(q_, f_); };
        for (int cycle = 0; cycle < 8; ++cycle)
            acc.cycle(q, f, fb, map, complement, lle);
        EXPECT_GT(seen, 16u);
        EXPECT_GT(acc.get_bound(), 1.0) << "no long step was tried";
    }
}
