/*
 * Runs the validators for Q, F and C over tables of small matrices, each paired with the exact
 * message expected or with an empty one for acceptance. A shared runner takes the validator as a
 * function pointer: an accepted matrix must make it return true, a refused one must make it throw.
 * Since messages are compared in full, the tables also fix which fault is reported first and that
 * rows and columns count from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_util.hpp"
#include "tarn/verification.hpp"

using tarn::matrix;
using tarn::verification;

namespace
{
    matrix make(std::size_t h, std::size_t w, std::vector<double> cells)
    {
        matrix m(h, w);
        for (std::size_t n = 0; n < cells.size(); ++n)
            m[n] = cells[n];
        return m;
    }

    struct case_t
    {
        matrix m;
        std::string message; // empty: accepted
    };

    // The trace prints the matrix beside a failure, because the cases have no names. A failed case
    // does not stop the ones after it.
    void run(const std::vector<case_t>& cases, bool (*check)(const matrix&))
    {
        for (const case_t& c : cases)
        {
            SCOPED_TRACE(c.m.str());
            if (c.message.empty())
                EXPECT_TRUE(check(c.m));
            else
                expect_error([&] { check(c.m); }, c.message);
        }
    }
}

TEST(verification, q_matrix)
{
    // A row sum of 1.0000001 passes while 1.1 does not, but cells get no such slack: -1e-7 is
    // refused. The row 1.5, -0.5 sums to 1, so only the cell check can catch it.
    run({
            {make(2, 2, {0.5, 0.5000001, 0, 1}), ""},
            {make(1, 3, {1, 0, 0}), ""},
            {matrix(0, 3), "invalid Q matrix size [0x3] does not contain any individuals"},
            {matrix(), "invalid Q matrix size [0x0] does not contain any individuals"},
            {matrix(2, 0), "invalid Q matrix size [2x0] does not contain any components"},
            {make(2, 2, {0.5, 0.5, 0.5, 0.6}), "invalid Q matrix row 2 does not sum to 1 (1.1)"},
            {make(1, 2, {1.5, -0.5}), "invalid Q matrix cell [1,1] (1.5) is not between 0 and 1"},
            {make(2, 3, {0.2, 0.8, 0, 0.2, 0.9, -1e-7}), "invalid Q matrix cell [2,3] (-1e-07) is not between 0 and 1"},
            {make(2, 2, {0.2, 0.2, 0.5, 0.5}), "invalid Q matrix row 1 does not sum to 1 (0.4)"},
        },
        &verification::validate_q);
}

TEST(verification, f_matrix)
{
    // Unlike in Q, 0 and 1 themselves are refused. 0.9999995 is refused too and appears as 1 in
    // the message, which prints six significant digits.
    run({
            {make(2, 2, {1e-6, 0.999999, 0.5, 0.25}), ""},
            {matrix(0, 2), "invalid F matrix size [0x2] does not contain any components"},
            {matrix(2, 0), "invalid F matrix size [2x0] does not contain any markers"},
            {make(1, 2, {0.5, 0}), "invalid F matrix cell [1,2] (0) is not between 0 and 1"},
            {make(1, 2, {1, 0.5}), "invalid F matrix cell [1,1] (1) is not between 0 and 1"},
            {make(2, 2, {0.5, 0.5, 0.9999995, 0}), "invalid F matrix cell [2,1] (1) is not between 0 and 1"},
            {make(1, 1, {std::nan("")}), "invalid F matrix cell [1,1] (nan) is not between 0 and 1"},
        },
        &verification::validate_f);
}

TEST(verification, c_matrix)
{
    // Symmetry has a tolerance: 0.3 against 0.3000001 passes, 0.5 against 0.4 does not. The 3 x 3
    // case also differs at [2,3], but [1,3] comes first.
    run({
            {make(2, 2, {2, 0.3, 0.3000001, 1}), ""},
            {make(1, 1, {0.5}), ""},
            {make(2, 3, {1, 0, 0, 0, 1, 0}), "invalid C matrix size [2x3] is not square"},
            {matrix(), "invalid C matrix size [0x0] does not contain any components"},
            {make(3, 3, {1, 0, 0.5, 0, 1, 0.2, 0.4, 0.1, 1}),
             "invalid C matrix cell [1,3] (0.5) is not equal to symmetric cell [3,1] (0.4)"},
            {make(2, 2, {1, 1, 1, 1}), "invalid C matrix is not positive semidefinite"},
            {make(2, 2, {-1, 0, 0, 1}), "invalid C matrix is not positive semidefinite"},
        },
        &verification::validate_c);
}
