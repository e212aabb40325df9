/*
 * Checks matrices in a fixed order, shape before values, because the value tests rely on the
 * dimensions already being sound. The F check is built from three public pieces, a shape test, a
 * scan returning a flat cell index and a message builder, so code that holds F in parts can call
 * them separately and report the same text. The C check compares the two triangles and then tries
 * a Cholesky-based inversion through basic_symmetric. No state is kept between calls and the
 * matrices passed in are left unchanged.
 */
#ifndef TARN_VERIFICATION_HPP
#define TARN_VERIFICATION_HPP

#include <cmath>
#include <cstddef>
#include <vector>

#include "tarn/cell_bounds.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/messages.hpp"
#include "tarn/symmetric.hpp"

namespace tarn
{
    /// Checks of Q, F and C matrices read from files. Each returns true or
    /// throws naming the first defect, with 1-based rows and columns.
    template <typename T>
    class basic_verification
    {
    public:
        /// How far from 1 a row of Q may sum.
        static constexpr double q_row_sum_tolerance = 1e-6;

        // Rows are finished one at a time, so a wrong sum in row 1 is reported before an
        // out-of-range cell in row 2, while within a row the cells come before the sum.
        static bool validate_q(const basic_matrix<T>& q)
        {
            if (q.get_height() == 0)
                throw basic_error<char>() << "invalid Q matrix size " << q.get_size_str()
                                          << " does not contain any individuals";
            if (q.get_width() == 0)
                throw basic_error<char>() << "invalid Q matrix size " << q.get_size_str()
                                          << " does not contain any components";
            for (std::size_t r = 0; r < q.get_height(); ++r)
            {
                T sum = 0;
                for (std::size_t c = 0; c < q.get_width(); ++c)
                {
                    const T value = q(r, c);
                    if (value < 0 || value > 1)
                        throw basic_error<char>() << "invalid Q matrix cell [" << r + 1 << "," << c + 1
                                                  << "] (" << value << ") is not between 0 and 1";
                    sum += value;
                }
                // The tolerance is absolute: three cells of 0.3333333 miss 1 by about 1e-7 and
                // pass, while three of 0.3333 miss by 1e-4 and are refused.
                if (std::fabs(sum - 1) > q_row_sum_tolerance)
                    throw basic_error<char>() << "invalid Q matrix row " << r + 1 << " does not sum to 1 ("
                                              << sum << ")";
            }
            return true;
        }

        static bool validate_f(const basic_matrix<T>& f)
        {
            validate_f_size(f.get_height(), f.get_width());
            const std::size_t cell = find_invalid_f_cell(f);
            // The division is defined because validate_f_size has already refused a zero width.
            // With 4 columns, flat cell 6 gives row 1 and column 2, which the message shows as
            // [2,3].
            if (cell < f.get_length())
                throw invalid_f_cell(cell / f.get_width(), cell % f.get_width(), f[cell]);
            return true;
        }

        /// validate_f's checks of the shape alone, for an F whose columns
        /// are held apart (by several processes).
        static void validate_f_size(std::size_t height, std::size_t width)
        {
            // Height is tested first, so a 0 x 0 matrix is reported as lacking components, not
            // markers.
            if (height == 0)
                throw basic_messages<char>::invalid_f_size(basic_messages<char>::size_str(height, width)) << " does not contain any components";
            if (width == 0)
                throw basic_messages<char>::invalid_f_size(basic_messages<char>::size_str(height, width)) << " does not contain any markers";
        }

        /// The first cell of f, in row-major order, that validate_f refuses,
        /// or f's length when there is none.
        static std::size_t find_invalid_f_cell(const basic_matrix<T>& f)
        {
            const std::size_t n = f.get_length();
            for (std::size_t cell = 0; cell < n; ++cell)
            {
                const T value = f[cell];
                // Written so that a NaN cell fails as well.
                if (!(value >= basic_cell_bounds<T>::lower && value <= basic_cell_bounds<T>::upper))
                    return cell;
            }
            return n;
        }

        /// validate_f's message for the cell at 0-based row and column.
        static basic_error<char> invalid_f_cell(std::size_t row, std::size_t column, T value)
        {
            basic_error<char> error;
            error << "invalid F matrix cell [" << row + 1 << "," << column + 1 << "] (" << value
                  << ") is not between 0 and 1";
            return error;
        }

        static bool validate_c(const basic_matrix<T>& c)
        {
            const std::size_t n = c.get_height();
            // This has to come before the symmetry loop, which swaps the row and column indices
            // and would reach outside a matrix that is not square.
            if (n != c.get_width())
                throw basic_error<char>() << "invalid C matrix size " << c.get_size_str() << " is not square";
            if (n == 0)
                throw basic_error<char>() << "invalid C matrix size " << c.get_size_str()
                                          << " does not contain any components";
            for (std::size_t r = 0; r < n; ++r)
            {
                // Starting at r + 1 skips the diagonal and visits each mirrored pair once: for n =
                // 3 the pairs are (0,1), (0,2) and (1,2).
                for (std::size_t col = r + 1; col < n; ++col)
                {
                    if (std::fabs(c(r, col) - c(col, r)) > 1e-6)
                        throw basic_error<char>() << "invalid C matrix cell [" << r + 1 << "," << col + 1 << "] ("
                                                  << c(r, col) << ") is not equal to symmetric cell ["
                                                  << col + 1 << "," << r + 1 << "] (" << c(col, r) << ")";
                }
            }
            // The inversion overwrites its argument, hence the copy. It reads the lower triangle
            // alone, which can stand for the whole matrix because the loop above has compared the
            // two halves.
            basic_matrix<T> copy(c);
            T log_det = T(0);
            // Only success matters here; the inverse and log_det are discarded. The rows (1, 2)
            // and (2, 1) are symmetric, yet the second Cholesky pivot is 1 - 2 * 2 = -3, so that
            // matrix is refused.
            if (!basic_symmetric<T>::invert_lower(copy, log_det))
                throw basic_error<char>("invalid C matrix is not positive semidefinite");
            return true;
        }
    };

    using verification = basic_verification<double>;
}

#endif
