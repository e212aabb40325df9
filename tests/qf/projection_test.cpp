// The projections that bring an extrapolated Q/F point back: hand-solved
// rows, the optimality conditions on random rows, and the case that a clamp
// followed by a renormalisation gets wrong.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "qf/projection.hpp"

namespace
{
    typedef tarn::basic_projection<double> projection;

    std::vector<double> project(std::vector<double> row, const std::vector<double>& lo, const std::vector<double>& hi)
    {
        std::vector<double> scratch(2 * row.size());
        projection::onto_bounded_simplex(row.data(), lo.data(), hi.data(), row.size(), scratch.data());
        return row;
    }

    /// The projection p of x is characterised by one shift tau: every
    /// component strictly inside its limits is x - tau, every component on
    /// its lower limit has x - tau <= lo, every one on its upper limit has
    /// x - tau >= hi, and the components sum to 1.
    void expect_projection(const std::vector<double>& x, const std::vector<double>& p, const std::vector<double>& lo,
                           const std::vector<double>& hi)
    {
        const double tol = 1e-12;
        double sum = 0;
        double tau = std::nan("");
        for (std::size_t k = 0; k < x.size(); ++k)
        {
            EXPECT_GE(p[k], lo[k]) << k;
            EXPECT_LE(p[k], hi[k]) << k;
            sum += p[k];
            if (p[k] > lo[k] + tol && p[k] < hi[k] - tol)
            {
                if (std::isnan(tau))
                    tau = x[k] - p[k];
                EXPECT_NEAR(x[k] - p[k], tau, tol) << k;
            }
        }
        EXPECT_NEAR(sum, 1.0, tol);
        if (std::isnan(tau))
            return;
        for (std::size_t k = 0; k < x.size(); ++k)
        {
            if (p[k] <= lo[k] + tol)
            {
                EXPECT_LE(x[k] - tau, lo[k] + tol) << k;
            }
            if (p[k] >= hi[k] - tol)
            {
                EXPECT_GE(x[k] - tau, hi[k] - tol) << k;
            }
        }
    }
}

TEST(projection, hand_solved_rows)
{
    const std::vector<double> zero(3, 0.0);
    const std::vector<double> one(3, 1.0);
    const std::vector<double> pop_lo = {0.6, 0.02, 0.02};
    const std::vector<double> pop_hi = {0.8, 0.15, 0.15};
    struct row_case
    {
        const char* name;
        std::vector<double> x, lo, hi, expected;
    };
    const std::vector<row_case> cases = {
        {"inside stays", {0.25, 0.25, 0.5}, zero, one, {0.25, 0.25, 0.5}},
        {"equal shift", {0.5, 0.5, 0.5}, zero, one, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"one free component", {1.2, 0.1, -0.3}, zero, one, {1.0, 0.0, 0.0}},
        {"two free components", {0.9, 0.7, -2.0}, zero, one, {0.6, 0.4, 0.0}},
        {"on an upper limit", {0.95, 0.1, 0.05}, pop_lo, pop_hi, {0.8, 0.125, 0.075}},
        // A clamp into the limits gives (0.8, 0.15, 0.02), summing to 0.97;
        // rescaling that to 1 puts the first two components above their upper
        // limits (0.8247, 0.1546). The nearest point lifts the third instead.
        {"clamp and rescale leave the limits", {0.9, 0.3, -0.2}, pop_lo, pop_hi, {0.8, 0.15, 0.05}},
        {"not a number takes its lower limit", {std::nan(""), 0.5, 0.5}, pop_lo, pop_hi, {0.7, 0.15, 0.15}},
        {"far below every limit", {-50.0, -60.0, -70.0}, pop_lo, pop_hi, {0.8, 0.15, 0.05}},
    };
    for (const row_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<double> p = project(c.x, c.lo, c.hi);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], c.expected[k], 1e-12) << k;
        if (!std::isnan(c.x[0]))
            expect_projection(c.x, p, c.lo, c.hi);
    }
}

TEST(projection, random_rows_meet_the_optimality_conditions)
{
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> wide(-2.0, 3.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 2000; ++trial)
    {
        const std::size_t k_size = 2 + trial % 7;
        std::vector<double> x(k_size), lo(k_size), hi(k_size);
        // Limits drawn until a row can sum to 1; a third of the rows get the
        // plain [0, 1] limits.
        do
        {
            for (std::size_t k = 0; k < k_size; ++k)
            {
                lo[k] = trial % 3 == 0 ? 0.0 : 0.3 * unit(engine) / static_cast<double>(k_size);
                hi[k] = trial % 3 == 0 ? 1.0 : lo[k] + unit(engine);
            }
        } while (!projection::is_feasible(lo.data(), hi.data(), k_size));
        for (std::size_t k = 0; k < k_size; ++k)
            x[k] = trial % 5 == 0 ? (lo[k] + hi[k]) / 2 : wide(engine);
        SCOPED_TRACE(trial);
        expect_projection(x, project(x, lo, hi), lo, hi);
    }
}

TEST(projection, feasibility_and_intervals)
{
    const std::vector<double> lo = {0.5, 0.6};
    const std::vector<double> hi = {1.0, 1.0};
    EXPECT_FALSE(projection::is_feasible(lo.data(), hi.data(), 2));
    const std::vector<double> low_hi = {0.4, 0.5};
    const std::vector<double> zero = {0.0, 0.0};
    EXPECT_FALSE(projection::is_feasible(zero.data(), low_hi.data(), 2));
    EXPECT_TRUE(projection::is_feasible(zero.data(), hi.data(), 2));
    const std::vector<double> crossed_lo = {0.6, 0.0};
    const std::vector<double> crossed_hi = {0.5, 1.0};
    EXPECT_FALSE(projection::is_feasible(crossed_lo.data(), crossed_hi.data(), 2));

    std::vector<double> values = {-1.0, 0.0, 0.3, 0.99, 2.0, std::nan("")};
    projection::onto_interval(values.data(), values.size(), 0.01, 0.99);
    const std::vector<double> expected = {0.01, 0.01, 0.3, 0.99, 0.99, 0.01};
    EXPECT_EQ(values, expected);
}
