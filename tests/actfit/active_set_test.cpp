// The active-set solver on problems small enough to solve by hand, including
// the behaviours that look like accidents but are relied upon: a zero
// multiplier releases its row, ties go to the earlier row, a singular KKT
// system and an unblockable step end quietly with the x reached so far.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "actfit/active_set.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_actfit<double> actfit;

    matrix make(std::size_t height, std::size_t width, std::initializer_list<double> cells)
    {
        matrix out(height, width);
        std::size_t n = 0;
        for (const double cell : cells)
            out[n++] = cell;
        EXPECT_EQ(n, height * width) << "test matrix of the wrong size";
        return out;
    }

    matrix column(std::initializer_list<double> cells)
    {
        return make(cells.size(), 1, cells);
    }

    /// -x_k <= 0 for every k, then x_k <= 1 for every k.
    void unit_box(std::size_t n, matrix& a, matrix& b)
    {
        a = matrix(2 * n, n);
        a.fill(0.0);
        b = matrix(2 * n, 1);
        for (std::size_t k = 0; k < n; ++k)
        {
            a(k, k) = -1.0;
            a(n + k, k) = 1.0;
            b[k] = 0.0;
            b[n + k] = 1.0;
        }
    }

    const std::vector<std::size_t> no_fixed_rows;
}

TEST(active_set_signature, is_an_order_free_bit_set_of_indices_mod_64)
{
    struct case_t
    {
        std::vector<std::size_t> set;
        std::uint64_t expected;
    };
    const std::vector<case_t> cases = {
        {{}, 0},
        {{0}, 1},
        {{3, 0}, 9},
        {{0, 3}, 9},
        {{3, 3, 0}, 9},
        {{63}, std::uint64_t(1) << 63},
        {{64}, 1},
        {{1, 65}, 2},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(actfit::get_signature(c.set), c.expected) << c.set.size();
}

TEST(active_set_release, picks_the_largest_multiplier_that_is_not_negative)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t
    {
        const char* what;
        std::vector<double> lambda;
        std::size_t expected;
    };
    const std::vector<case_t> cases = {
        {"none", {}, actfit::no_row},
        {"all negative: optimal", {-1.0, -0.5, -1e-300}, actfit::no_row},
        {"exactly zero releases", {-1.0, 0.0}, 1},
        {"negative zero is zero", {-2.0, -0.0}, 1},
        {"largest wins", {0.5, 2.0, 1.0}, 1},
        {"tie goes to the first", {-1.0, 2.0, 2.0}, 1},
        {"zero then positive", {0.0, 1e-300}, 1},
        {"NaN first is taken", {nan, 5.0}, 0},
        {"NaN after a candidate is not", {1.0, nan, 0.5}, 0},
        {"NaN after negatives is taken", {-1.0, nan, 3.0}, 1},
    };
    for (const case_t& c : cases)
    {
        // The multipliers sit in the last column of the KKT matrix, a row apart.
        const std::size_t stride = 3;
        std::vector<double> cells(c.lambda.size() * stride, 99.0);
        for (std::size_t k = 0; k < c.lambda.size(); ++k)
            cells[k * stride] = c.lambda[k];
        EXPECT_EQ(actfit::_choose_release(cells.data(), stride, c.lambda.size()), c.expected) << c.what;
    }
}

TEST(active_set_backtrack, stops_at_the_first_blocking_row_with_ties_to_the_earlier_one)
{
    // Rows: 2 x0 <= 2, x1 <= 1, x0 + x1 <= 1.5. From 0 towards (2, 2) the
    // first two block at t = 0.5 and the third at t = 0.375.
    const matrix a = make(3, 2, {2, 0, 0, 1, 1, 1});
    const matrix b = column({2, 1, 1.5});
    const matrix x = column({0, 0});
    const matrix xn = column({2, 2});
    struct case_t
    {
        std::vector<std::size_t> violated;
        std::size_t row;
        double t;
    };
    const std::vector<case_t> cases = {
        {{0, 1}, 0, 0.5},
        {{1, 0}, 1, 0.5},
        {{0, 1, 2}, 2, 0.375},
        {{2, 0}, 2, 0.375},
        {{1}, 1, 0.5},
    };
    for (const case_t& c : cases)
    {
        matrix out = column({-7, -7});
        EXPECT_EQ(actfit::_backtrack(b, a, x, xn, c.violated, out), c.row);
        EXPECT_EQ(out[0], 2 * c.t);
        EXPECT_EQ(out[1], 2 * c.t);
    }
}

TEST(active_set_backtrack, length_is_not_limited_to_the_unit_interval)
{
    // x already violates x0 <= -1, so the ratio is negative; a row reached
    // only beyond xn gives a ratio above 1. Both are used as they are.
    const matrix a = make(2, 1, {1, 1});
    const matrix b = column({-1, 3});
    const matrix x = column({0});
    const matrix xn = column({1});
    matrix out;
    EXPECT_EQ(actfit::_backtrack(b, a, x, xn, {0}, out), 0u);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(actfit::_backtrack(b, a, x, xn, {1}, out), 1u);
    EXPECT_EQ(out[0], 3.0);
}

TEST(active_set_backtrack, rows_nearly_parallel_to_the_step_cannot_block)
{
    // Row 0 moves by 5e-7 along the step, under the 1e-6 threshold; row 1 by
    // exactly 1e-6, which is enough.
    const matrix a = make(2, 2, {1, 0, 0, 1});
    const matrix b = column({-1, 0.5});
    const matrix x = column({0, 0});
    const matrix xn = column({5e-7, 1e-6});
    matrix out = column({42, 43});
    EXPECT_EQ(actfit::_backtrack(b, a, x, xn, {0}, out), actfit::no_row);
    EXPECT_EQ(out[0], 42.0);
    EXPECT_EQ(out[1], 43.0);
    EXPECT_EQ(actfit::_backtrack(b, a, x, xn, {0, 1}, out), 1u);
    EXPECT_DOUBLE_EQ(out[1], 0.5);
}

TEST(active_set_backtrack, may_write_over_its_own_starting_point)
{
    const matrix a = make(1, 2, {1, 1});
    const matrix b = column({1});
    matrix x = column({0.25, 0.25});
    const matrix xn = column({1.25, 0.25});
    EXPECT_EQ(actfit::_backtrack(b, a, x, xn, {0}, x), 0u);
    EXPECT_EQ(x[0], 0.75);
    EXPECT_EQ(x[1], 0.25);
}

TEST(active_set_loop, zero_multiplier_releases_its_row_and_negative_one_keeps_it)
{
    // maximise c x - x^2 / 2 subject to x >= 0, started on the bound.
    // With c = 0 the bound's multiplier is exactly 0: the row is released and
    // the unconstrained maximiser (also 0) is accepted. With c = -1 the
    // multiplier is -1: the row stays and x = 0 is optimal.
    const matrix a = make(1, 1, {-1});
    const matrix b = column({0});
    const matrix h = make(1, 1, {-1});
    {
        std::vector<std::size_t> working{0};
        matrix x = column({0});
        actfit::loop_over_active_set(b, a, h, column({0}), no_fixed_rows, working, x);
        EXPECT_TRUE(working.empty());
        EXPECT_EQ(x[0], 0.0);
    }
    {
        std::vector<std::size_t> working{0};
        matrix x = column({0});
        actfit::loop_over_active_set(b, a, h, column({-1}), no_fixed_rows, working, x);
        EXPECT_EQ(working, std::vector<std::size_t>{0});
        EXPECT_EQ(x[0], 0.0);
    }
}

TEST(active_set_loop, tie_between_blocking_rows_lets_the_lower_row_in_first)
{
    // maximise 2 x0 + 2 x1 - |x|^2 / 2 subject to 2 x0 <= 2 and x1 <= 1. The
    // full step to (2, 2) is blocked by both rows at once; row 0 enters, then
    // row 1 blocks the next step at once, and (1, 1) is optimal.
    const matrix a = make(2, 2, {2, 0, 0, 1});
    const matrix b = column({2, 1});
    const matrix h = make(2, 2, {-1, 0, 0, -1});
    std::vector<std::size_t> working;
    matrix x = column({0, 0});
    actfit::loop_over_active_set(b, a, h, column({2, 2}), no_fixed_rows, working, x);
    EXPECT_EQ(working, (std::vector<std::size_t>{0, 1}));
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], 1.0);
}

TEST(active_set_loop, box_problem_with_an_interior_maximiser)
{
    // H = [-2 0.5; 0.5 -1] is negative definite, c = -H (0.25, 0.5), so the
    // unconstrained maximiser (0.25, 0.5) lies inside the unit box. Started
    // on the bound of row 0, the first candidate is (0, 0.375) with
    // multiplier 0.4375 on row 0, which is released; the next candidate is
    // the maximiser.
    matrix a;
    matrix b;
    unit_box(2, a, b);
    const matrix h = make(2, 2, {-2, 0.5, 0.5, -1});
    const matrix c = column({0.25, 0.375});
    std::vector<std::size_t> working{0};
    matrix x = column({0, 0});
    actfit::loop_over_active_set(b, a, h, c, no_fixed_rows, working, x);
    EXPECT_TRUE(working.empty());
    EXPECT_NEAR(x[0], 0.25, 1e-15);
    EXPECT_NEAR(x[1], 0.5, 1e-15);
}

TEST(active_set_loop, equality_row_and_a_bound_reached_on_the_way)
{
    // maximise 3 x0 - |x|^2 / 2 on the simplex step {x0 + x1 = 0, x0 <= 0.5}.
    // Under the equality alone the maximiser is (1.5, -1.5); the bound stops
    // it at x0 = 0.5, where the bound's multiplier is -2 (it holds).
    const matrix a = make(2, 2, {1, 0, 1, 1});
    const matrix b = column({0.5, 0});
    const matrix h = make(2, 2, {-1, 0, 0, -1});
    std::vector<std::size_t> working;
    matrix x = column({0, 0});
    actfit::loop_over_active_set(b, a, h, column({3, 0}), {1}, working, x);
    EXPECT_EQ(working, std::vector<std::size_t>{0});
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], -0.5);
}

TEST(active_set_loop, full_working_set_accepts_a_candidate_that_violates_other_rows)
{
    // One variable with x >= 2 held: the working set is full, so x = 2 is
    // accepted although it breaks x <= 1; its multiplier -2 keeps the row.
    const matrix a = make(2, 1, {-1, 1});
    const matrix b = column({-2, 1});
    const matrix h = make(1, 1, {-1});
    std::vector<std::size_t> working{0};
    matrix x = column({0});
    actfit::loop_over_active_set(b, a, h, column({0}), no_fixed_rows, working, x);
    EXPECT_EQ(working, std::vector<std::size_t>{0});
    EXPECT_EQ(x[0], 2.0);
}

TEST(active_set_loop, singular_system_leaves_its_right_hand_side_as_the_candidate)
{
    // H = 0 with nothing in the working set: the KKT matrix is the 1 x 1
    // zero, the solver leaves -c in place, and that is taken as the candidate
    // (it breaks no row) without any error.
    const matrix a = make(1, 1, {1});
    const matrix b = column({2});
    const matrix h = make(1, 1, {0});
    std::vector<std::size_t> working;
    matrix x = column({0});
    actfit::loop_over_active_set(b, a, h, column({1}), no_fixed_rows, working, x);
    EXPECT_TRUE(working.empty());
    EXPECT_EQ(x[0], -1.0);
}

TEST(active_set_loop, singular_system_with_a_working_row_goes_on_with_the_unsolved_column)
{
    // H = 0 in two variables with x0 <= 1 held: every KKT matrix has a zero
    // row, so each candidate is the unsolved column, (-1, -1), with the
    // working rows' right-hand sides as "multipliers". Worked through by
    // hand: the candidate breaks both lower bounds, row 0 blocks at once
    // (t = 0) and enters; with the set full, (-1, -1) is accepted and row 2
    // (multiplier 1) released; then the candidate equals x, so the one
    // violated row, row 1, cannot block and the method ends.
    matrix a;
    matrix b;
    unit_box(2, a, b);
    const matrix h = make(2, 2, {0, 0, 0, 0});
    std::vector<std::size_t> working{2};
    matrix x = column({0, 0});
    actfit::loop_over_active_set(b, a, h, column({1, 1}), no_fixed_rows, working, x);
    EXPECT_EQ(working, std::vector<std::size_t>{0});
    EXPECT_EQ(x[0], -1.0);
    EXPECT_EQ(x[1], -1.0);
}

TEST(active_set_loop, step_that_no_violated_row_can_block_keeps_the_previous_point)
{
    // maximise x1 - |x|^2 / 2 subject to x0 <= -0.5, started at the origin,
    // which already breaks that row. The candidate (0, 1) breaks it too, but
    // the step (0, 1) runs parallel to it: nothing enters, the signature
    // repeats, and x stays at the origin.
    const matrix a = make(1, 2, {1, 0});
    const matrix b = column({-0.5});
    const matrix h = make(2, 2, {-1, 0, 0, -1});
    std::vector<std::size_t> working;
    matrix x = column({0, 0});
    actfit::loop_over_active_set(b, a, h, column({0, 1}), no_fixed_rows, working, x);
    EXPECT_TRUE(working.empty());
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
}

TEST(active_set_loop, repeated_working_set_ends_at_once)
{
    // With 65 variables the rows 0 and 64 share a signature bit, so {0, 64}
    // and {0} look alike: releasing row 64 is taken for a repeat and the
    // method stops with row 0 still held.
    const std::size_t n = 65;
    matrix a(n, n);
    a.fill(0.0);
    matrix b(n, 1);
    b.fill(0.0);
    matrix h(n, n);
    h.fill(0.0);
    matrix c(n, 1);
    c.fill(0.0);
    for (std::size_t k = 0; k < n; ++k)
    {
        a(k, k) = -1.0;   // x_k >= 0
        h(k, k) = -1.0;
    }
    c[0] = 1.0;
    c[64] = 2.0;
    std::vector<std::size_t> working{0, 64};
    matrix x(n, 1);
    x.fill(0.0);
    actfit::loop_over_active_set(b, a, h, c, no_fixed_rows, working, x);
    // Both multipliers are positive; row 64 (the larger) is released, and
    // {0} has the signature already seen. x is the first candidate, 0.
    EXPECT_EQ(working, std::vector<std::size_t>{0});
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[64], 0.0);
}
