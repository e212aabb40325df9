#ifndef TARN_SYMMETRIC_HPP
#define TARN_SYMMETRIC_HPP

#include <lapacke.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "tarn/matrix.hpp"

namespace tarn
{
    /// Symmetric matrices kept in their lower triangle: the checks of a C
    /// read from a file, the objective of every fit and of every jackknife
    /// refit all factorise, invert and copy up through here, so that they
    /// accept the same matrices and reach the same digits.
    template <typename T>
    class basic_symmetric
    {
    public:
        /// Copies the lower triangle of the square m onto its upper one.
        static void mirror_lower(basic_matrix<T>& m)
        {
            const std::size_t n = m.get_height();
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < i; ++k)
                    m(k, i) = m(i, k);
        }

        /// The cells on and below the diagonal, row by row.
        static std::vector<T> lower_cells(const basic_matrix<T>& m)
        {
            std::vector<T> cells;
            cells.reserve(m.get_height() * (m.get_height() + 1) / 2);
            for (std::size_t i = 0; i < m.get_height(); ++i)
                for (std::size_t k = 0; k <= i; ++k)
                    cells.push_back(m(i, k));
            return cells;
        }

        /// The full [order x order] matrix of lower_cells' list.
        static basic_matrix<T> from_lower_cells(const std::vector<T>& cells, std::size_t order)
        {
            basic_matrix<T> m(order, order);
            std::size_t n = 0;
            for (std::size_t i = 0; i < order; ++i)
                for (std::size_t k = 0; k <= i; ++k, ++n)
                    m(i, k) = m(k, i) = cells[n];
            return m;
        }

        /// Replaces the lower triangle of the square, symmetric c by that of
        /// its inverse through its Cholesky factor, and sets log_det to
        /// log det c. False, with c spoilt, when c is not positive definite.
        /// The upper triangle is neither read nor written.
        static bool invert_lower(basic_matrix<T>& c, T& log_det)
        {
            const std::size_t order = c.get_width();
            T* data = c.get_data();
            const lapack_int n = static_cast<lapack_int>(order);
            if (!factor_lower(c))
                return false;
            log_det = T(0);
            for (std::size_t i = 0; i < order; ++i)
                log_det += T(2) * std::log(data[i * order + i]);
            return LAPACKE_dpotri(LAPACK_ROW_MAJOR, 'L', n, data, n) == 0;
        }

        /// Replaces the lower triangle of the square, symmetric c by its
        /// Cholesky factor L (c = L L'). False, with c spoilt, when c is not
        /// positive definite. The upper triangle is neither read nor written.
        static bool factor_lower(basic_matrix<T>& c)
        {
            const lapack_int n = static_cast<lapack_int>(c.get_width());
            return LAPACKE_dpotrf(LAPACK_ROW_MAJOR, 'L', n, c.get_data(), n) == 0;
        }

        /// The eigenvalues of the square, symmetric m in ascending order, and
        /// its orthonormal eigenvectors as m's columns, from its lower
        /// triangle. False when the method does not converge.
        static bool eigen_lower(basic_matrix<T>& m, std::vector<T>& values)
        {
            const lapack_int n = static_cast<lapack_int>(m.get_width());
            values.assign(m.get_width(), T(0));
            if (n == 0)
                return true;
            return LAPACKE_dsyev(LAPACK_ROW_MAJOR, 'V', 'L', n, m.get_data(), n, values.data()) == 0;
        }
    };
}

#endif
