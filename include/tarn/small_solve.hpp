#ifndef TARN_SMALL_SOLVE_HPP
#define TARN_SMALL_SOLVE_HPP

#include <cmath>
#include <cstddef>
#include <vector>

namespace tarn
{
    /// Gaussian elimination with partial pivoting for the systems of a few
    /// dozen unknowns that the per-row and per-column steps solve, many
    /// thousands of times an iteration on every thread. Written out rather
    /// than called from LAPACK so that every operation has one order on every
    /// machine, whatever kernels the installed library picks for the host.
    template <typename T>
    class basic_small_solve
    {
    public:
        /// Solves A x = r for an order x order matrix A stored row-major with
        /// the given stride, r being the column just right of A (column
        /// order), which receives x. A is overwritten by its factors. When a
        /// pivot is exactly zero the system is singular, r is left as it was
        /// and false is returned. pivots is scratch, resized here (it
        /// allocates only when it grows).
        static bool solve_in_place(T* m, std::size_t order, std::size_t stride, std::vector<std::size_t>& pivots)
        {
            pivots.resize(order);
            for (std::size_t col = 0; col < order; ++col)
            {
                std::size_t best = col;
                T best_size = std::fabs(m[col * stride + col]);
                for (std::size_t row = col + 1; row < order; ++row)
                {
                    const T size = std::fabs(m[row * stride + col]);
                    if (size > best_size)
                    {
                        best = row;
                        best_size = size;
                    }
                }
                pivots[col] = best;
                if (!(best_size != T(0)))
                {
                    // Singular (or NaN): the factorisation is abandoned and
                    // the right-hand side is not touched.
                    return false;
                }
                if (best != col)
                    for (std::size_t c = 0; c < order; ++c)
                        _swap(m[col * stride + c], m[best * stride + c]);
                const T pivot = m[col * stride + col];
                for (std::size_t row = col + 1; row < order; ++row)
                {
                    T* target = m + row * stride;
                    const T factor = target[col] / pivot;
                    target[col] = factor;
                    const T* source = m + col * stride;
                    for (std::size_t c = col + 1; c < order; ++c)
                        target[c] -= factor * source[c];
                }
            }
            T* r = m + order;
            for (std::size_t col = 0; col < order; ++col)
                if (pivots[col] != col)
                    _swap(r[col * stride], r[pivots[col] * stride]);
            for (std::size_t row = 1; row < order; ++row)
            {
                T sum = r[row * stride];
                const T* lower = m + row * stride;
                for (std::size_t c = 0; c < row; ++c)
                    sum -= lower[c] * r[c * stride];
                r[row * stride] = sum;
            }
            for (std::size_t row = order; row-- > 0;)
            {
                T sum = r[row * stride];
                const T* upper = m + row * stride;
                for (std::size_t c = row + 1; c < order; ++c)
                    sum -= upper[c] * r[c * stride];
                r[row * stride] = sum / upper[row];
            }
            return true;
        }

    private:
        static void _swap(T& x, T& y)
        {
            const T t = x;
            x = y;
            y = t;
        }
    };
}

#endif
