#ifndef TARN_MVGFIT_CHOLESKY_INVERSE_HPP
#define TARN_MVGFIT_CHOLESKY_INVERSE_HPP

#include <lapacke.h>

#include <cmath>
#include <cstddef>

#include "tarn/matrix.hpp"

namespace tarn
{
    /// The step that every evaluation of the objective, in the fit and in
    /// each jackknife refit, takes on a candidate C: both must refuse the same
    /// candidates and reach the same digits, so they share this one.
    template <typename T>
    class basic_cholesky_inverse
    {
    public:
        /// Replaces the lower triangle of the square, symmetric c by that of
        /// its inverse and sets log_det to log det c. False, with c spoilt,
        /// when c is not usable: a cell on or below the diagonal that is not
        /// positive (a NaN cell passes this test and is caught by the
        /// factorisation), or c not positive definite. The upper triangle is
        /// neither read nor written.
        static bool invert_lower(basic_matrix<T>& c, T& log_det)
        {
            const std::size_t order = c.get_width();
            T* data = c.get_data();
            for (std::size_t i = 0; i < order; ++i)
                for (std::size_t k = 0; k <= i; ++k)
                    if (data[i * order + k] <= 0)
                        return false;

            const lapack_int n = static_cast<lapack_int>(order);
            if (LAPACKE_dpotrf(LAPACK_ROW_MAJOR, 'L', n, data, n) != 0)
                return false;
            log_det = T(0);
            for (std::size_t i = 0; i < order; ++i)
                log_det += T(2) * std::log(data[i * order + i]);
            return LAPACKE_dpotri(LAPACK_ROW_MAJOR, 'L', n, data, n) == 0;
        }
    };
}

#endif
