#ifndef LEMFIT_LEMKE_HPP
#define LEMFIT_LEMKE_HPP

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// Lemke's complementary pivoting method with one artificial variable for
    /// the LCP w = M x + q, w >= 0, x >= 0, w_i x_i = 0.
    ///
    /// The caller builds the starting tableau, n rows by 2n + 2 columns:
    /// the identity (columns of w), -M (columns of x), the negated covering
    /// vector (column of the artificial variable), and q. Variables are
    /// numbered 0 .. 2n: w_i is i, x_i is n + i, the artificial one is 2n.
    template <typename T>
    class basic_lemke
    {
    public:
        static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

        /// Solves the LCP of the tableau (its width must be 2n + 2, n being its
        /// height; this is not checked). On success x becomes the n x 1
        /// solution and true is returned; on any failure (nothing to solve, a
        /// pivot too small, a ray, too many pivots) x is left untouched and
        /// false is returned. The caller cannot tell the failures apart.
        static bool solve(basic_matrix<T>& x, const basic_matrix<T>& tableau)
        {
            return solve(x, tableau, tuning::lemke_pivots_per_row * tableau.get_height());
        }

        /// The same with an explicit budget of pivots; a call that would need
        /// more gives up with false.
        static bool solve(basic_matrix<T>& x, const basic_matrix<T>& tableau, std::size_t max_pivots)
        {
            const std::size_t n = tableau.get_height();
            if (n == 0)
                return false;

            basic_matrix<T> work(tableau);
            std::vector<std::size_t> basis(n);
            for (std::size_t r = 0; r < n; ++r)
                basis[r] = r;

            const std::size_t artificial = 2 * n;
            std::size_t entering = artificial;
            std::size_t row = find_initial_row(work);
            if (row == none)
                return false;

            for (std::size_t pivots = 0;; ++pivots)
            {
                if (pivots == max_pivots)
                    return false;

                const T p = work(row, entering);
                if (std::fabs(p) < pivot_tolerance)
                    return false;

                const std::size_t leaving = basis[row];
                _pivot(work, row, entering);
                basis[row] = entering;

                if (leaving == artificial)
                    break;

                entering = leaving < n ? leaving + n : leaving - n;
                row = find_ratio_row(work, entering);
                if (row == none)
                    return false;
            }

            basic_matrix<T> solution(n, 1);
            const std::size_t rhs = 2 * n + 1;
            for (std::size_t r = 0; r < n; ++r)
                if (basis[r] >= n)
                    solution[basis[r] - n] = work(r, rhs);
            x.swap(solution);
            return true;
        }

        /// The row of the most negative right-hand side, the first of equals;
        /// none when no right-hand side is negative.
        static std::size_t find_initial_row(const basic_matrix<T>& tableau)
        {
            const std::size_t n = tableau.get_height();
            const std::size_t rhs = 2 * n + 1;
            std::size_t best = none;
            for (std::size_t r = 0; r < n; ++r)
            {
                const T value = tableau(r, rhs);
                if (value < T(0) && (best == none || value < tableau(best, rhs)))
                    best = r;
            }
            return best;
        }

        /// The minimum-ratio row for the entering column over the rows whose
        /// entry in it is positive. Ratios are compared exactly: a later row
        /// replaces the best only when its ratio is strictly smaller, so exact
        /// ties go to the lowest row. none when no entry is positive (a ray).
        static std::size_t find_ratio_row(const basic_matrix<T>& tableau, std::size_t column)
        {
            const std::size_t n = tableau.get_height();
            const std::size_t rhs = 2 * n + 1;
            std::size_t best = none;
            T best_ratio = T(0);
            for (std::size_t r = 0; r < n; ++r)
            {
                const T entry = tableau(r, column);
                if (!(entry > T(0)))
                    continue;
                const T ratio = tableau(r, rhs) / entry;
                if (best == none || ratio < best_ratio)
                {
                    best = r;
                    best_ratio = ratio;
                }
            }
            return best;
        }

        /// Pivots smaller than this in absolute value end the call with false.
        static constexpr T pivot_tolerance = T(1.0e-6);

    private:
        static void _pivot(basic_matrix<T>& work, std::size_t row, std::size_t column)
        {
            const std::size_t n = work.get_height();
            const std::size_t width = work.get_width();
            T* pivot_row = work.get_data() + row * width;
            const T p = pivot_row[column];
            // Every loop runs on both sides of the pivot column instead of
            // testing for it in each cell, so that it vectorises; the
            // operations on every cell are the same.
            for (std::size_t c = 0; c < column; ++c)
                pivot_row[c] /= p;
            for (std::size_t c = column + 1; c < width; ++c)
                pivot_row[c] /= p;
            pivot_row[column] = T(1);

            for (std::size_t i = 0; i < n; ++i)
            {
                if (i == row)
                    continue;
                T* __restrict target = work.get_data() + i * width;
                const T* __restrict source = pivot_row;
                const T factor = target[column];
                for (std::size_t c = 0; c < column; ++c)
                    target[c] = target[c] - factor * source[c];
                for (std::size_t c = column + 1; c < width; ++c)
                    target[c] = target[c] - factor * source[c];
                target[column] = T(0);
            }
        }
    };
}

#endif
