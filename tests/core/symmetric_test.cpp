// Symmetric matrices kept in their lower triangle: copying up, the packed
// cells, and the Cholesky inverse and eigenvalues against 2 x 2 and 3 x 3
// matrices solved by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"

namespace
{
    using tarn::matrix;
    typedef tarn::basic_symmetric<double> symmetric;

    // Fills an n x n matrix from cells listed row by row. The list may hold at most n * n values,
    // since its positions index m directly.
    matrix make(std::size_t n, const std::vector<double>& cells)
    {
        matrix m(n, n);
        for (std::size_t i = 0; i < cells.size(); ++i)
            m[i] = cells[i];
        return m;
    }

    TEST(symmetric, mirror_copies_the_lower_triangle_up_and_keeps_it)
    {
        // The -9 cells fill the upper triangle with values that must be overwritten; the lower
        // triangle reads 1, then 2 3, then 4 5 6.
        matrix m = make(3, {1, -9, -9, 2, 3, -9, 4, 5, 6});
        symmetric::mirror_lower(m);
        EXPECT_EQ(m.get_length(), 9u);
        const std::vector<double> expected = {1, 2, 4, 2, 3, 5, 4, 5, 6};
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(m[i], expected[i]) << i;
    }

    TEST(symmetric, lower_cells_row_by_row_and_back)
    {
        const matrix m = make(3, {1, 2, 4, 2, 3, 5, 4, 5, 6});
        const std::vector<double> cells = symmetric::lower_cells(m);
        EXPECT_EQ(cells, (std::vector<double>{1, 2, 3, 4, 5, 6}));
        const matrix back = symmetric::from_lower_cells(cells, 3);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(back[i], m[i]) << i;
    }

    /// [[4, 2], [2, 3]]: determinant 8, inverse [[3, -2], [-2, 4]] / 8.
    TEST(symmetric, cholesky_inverse_and_log_determinant_by_hand)
    {
        // Cell (0, 1) holds 99 where symmetry would want 2, so an inverse that read the upper
        // triangle would miss the expected cells.
        matrix c = make(2, {4, 99, 2, 3});
        double log_det = 0.0;
        ASSERT_TRUE(symmetric::invert_lower(c, log_det));
        EXPECT_NEAR(log_det, std::log(8.0), 1e-15);
        EXPECT_NEAR(c(0, 0), 3.0 / 8.0, 1e-15);
        EXPECT_NEAR(c(1, 0), -2.0 / 8.0, 1e-15);
        EXPECT_NEAR(c(1, 1), 4.0 / 8.0, 1e-15);
        EXPECT_EQ(c(0, 1), 99.0) << "the upper triangle is not written";

        // For lower cells a, b, d the second pivot is d - b * b / a: 1 - 4 = -3 in the first
        // matrix and 1 - 1 = 0 in the second. The third fails at its first pivot, -1.
        for (const std::vector<double>& refused : {std::vector<double>{1, 0, 2, 1}, std::vector<double>{1, 0, 1, 1},
                                                   std::vector<double>{-1, 0, 0, 1}})
        {
            matrix m = make(2, refused);
            EXPECT_FALSE(symmetric::invert_lower(m, log_det)) << refused[0] << " " << refused[2];
        }
    }

    /// diag(1, 2, 3) turned by a rotation in the first two coordinates.
    TEST(symmetric, eigenvalues_ascending_with_orthonormal_vectors)
    {
        const double a = std::sqrt(0.5);
        // The leading 2 x 2 block has eigenvalues 1.5 - 0.5 = 1 and 1.5 + 0.5 = 2; the 3 stands
        // alone in the last coordinate.
        matrix m = make(3, {1.5, 0.5, 0, 0.5, 1.5, 0, 0, 0, 3});
        std::vector<double> values;
        // On success m no longer holds the input: its columns are the eigenvectors, in the order
        // of values.
        ASSERT_TRUE(symmetric::eigen_lower(m, values));
        ASSERT_EQ(values.size(), 3u);
        EXPECT_NEAR(values[0], 1.0, 1e-14);
        EXPECT_NEAR(values[1], 2.0, 1e-14);
        EXPECT_NEAR(values[2], 3.0, 1e-14);
        // The first vector is (1, -1, 0) / sqrt 2 up to its sign.
        EXPECT_NEAR(std::fabs(m(0, 0)), a, 1e-14);
        // A zero sum shows that the two entries have opposite signs without fixing which one is
        // positive.
        EXPECT_NEAR(m(0, 0) + m(1, 0), 0.0, 1e-14);
        EXPECT_NEAR(m(2, 0), 0.0, 1e-14);
        EXPECT_NEAR(std::fabs(m(2, 2)), 1.0, 1e-14);
    }
}
