#ifndef LEMFIT_LEMKE_STEP_HPP
#define LEMFIT_LEMKE_STEP_HPP

#include <cmath>
#include <cstddef>

#include "lemfit/lemke.hpp"
#include "qf/projection.hpp"
#include "qf/step_rules.hpp"
#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// One constrained Newton step on a single row of Q or column of F, solved
    /// as an LCP with basic_lemke. The log-likelihood is replaced by its
    /// second-order model g'd + d'Hd/2 in the step d = v' - v, which is
    /// maximised subject to A v' <= b.
    ///
    /// The step is shifted to z = d + 1, which is non-negative because every
    /// value lies in [0, 1]; the model becomes min z'Dz/2 + c'z with D = -H
    /// and c = H 1 - g under A z <= b' = b - A v + A 1, and its optimality
    /// conditions with multipliers y form the LCP
    ///     w = [[D, A'], [-A, 0]] (z, y) + (c, b').
    ///
    /// Every matrix here is a column (K x 1, m x 1) or K x K; the operations
    /// are header-only so that other programs' tests can compare their own
    /// steps against this one.
    template <typename T>
    class basic_lemke_step
    {
    public:
        /// A Q row: -I, I, a row of ones and a row of minus ones (2K + 2 rows,
        /// K columns), so the row stays in [0, 1] and sums to 1.
        static basic_matrix<T> create_q_constraints(std::size_t k)
        {
            basic_matrix<T> a(2 * k + 2, k);
            for (std::size_t c = 0; c < k; ++c)
            {
                a(c, c) = T(-1);
                a(k + c, c) = T(1);
                a(2 * k, c) = T(1);
                a(2 * k + 1, c) = T(-1);
            }
            return a;
        }

        /// The bounds of create_q_constraints: K zeros, K ones, 1, -1.
        static basic_matrix<T> create_q_bounds(std::size_t k)
        {
            basic_matrix<T> b(2 * k + 2, 1);
            for (std::size_t c = 0; c < k; ++c)
                b[k + c] = T(1);
            b[2 * k] = T(1);
            b[2 * k + 1] = T(-1);
            return b;
        }

        /// An F column: -I and I (2K rows), so every value stays in [0, 1].
        static basic_matrix<T> create_f_constraints(std::size_t k)
        {
            basic_matrix<T> a(2 * k, k);
            for (std::size_t c = 0; c < k; ++c)
            {
                a(c, c) = T(-1);
                a(k + c, c) = T(1);
            }
            return a;
        }

        /// The bounds of create_f_constraints: K zeros, K ones.
        static basic_matrix<T> create_f_bounds(std::size_t k)
        {
            basic_matrix<T> b(2 * k, 1);
            for (std::size_t c = 0; c < k; ++c)
                b[k + c] = T(1);
            return b;
        }

        /// The step's products A v, A ones and H ones, formed by one
        /// `multiply` of [A; H] by [v, ones]: an (m + K) x 2 matrix whose
        /// first m rows hold A v and A ones and whose last K rows hold H v
        /// (unused) and H ones. Every cell is the same sum, in the same order,
        /// as in a product of its own. OpenBLAS takes one process-wide lock
        /// around the work buffer of every dgemm call, however small, so
        /// threads that step many subproblems at once queue on it: one call
        /// per subproblem rather than three is what lets lemfit's steps run
        /// in parallel.
        static basic_matrix<T> create_products(const basic_matrix<T>& a, const basic_matrix<T>& hessian,
                                               const basic_matrix<T>& v)
        {
            const std::size_t k = v.get_height();
            const std::size_t m = a.get_height();
            basic_matrix<T> stacked(m + k, k);
            for (std::size_t r = 0; r < m; ++r)
                for (std::size_t c = 0; c < k; ++c)
                    stacked(r, c) = a(r, c);
            for (std::size_t r = 0; r < k; ++r)
                for (std::size_t c = 0; c < k; ++c)
                    stacked(m + r, c) = hessian(r, c);
            basic_matrix<T> right(k, 2);
            for (std::size_t r = 0; r < k; ++r)
            {
                right(r, 0) = v[r];
                right(r, 1) = T(1);
            }
            return basic_matrix<T>::multiply(stacked, right);
        }

        /// b' = (b - A v) + A ones, the bounds on the shifted step z, from the
        /// products of create_products.
        static basic_matrix<T> create_shifted_bounds(const basic_matrix<T>& b, const basic_matrix<T>& products)
        {
            const std::size_t m = b.get_height();
            basic_matrix<T> shifted(b);
            for (std::size_t r = 0; r < m; ++r)
                shifted[r] -= products(r, 0);
            for (std::size_t r = 0; r < m; ++r)
                shifted[r] += products(r, 1);
            return shifted;
        }

        /// Narrows the first 2K shifted bounds to B[k] <= v'_k <= B[K + k],
        /// with B the 2K x 1 bound vector of a population (minimums first).
        static void apply_group_bounds(basic_matrix<T>& shifted, const basic_matrix<T>& bounds, std::size_t k)
        {
            for (std::size_t c = 0; c < k; ++c)
            {
                shifted[c] = shifted[c] - bounds[c];
                shifted[k + c] = shifted[k + c] + bounds[k + c] - T(1);
            }
        }

        /// Pins the step of the first `rows` values to zero (z = 1).
        static void apply_fixed_rows(basic_matrix<T>& shifted, std::size_t rows, std::size_t k)
        {
            for (std::size_t c = 0; c < rows && c < k; ++c)
            {
                shifted[c] = T(-1);
                shifted[k + c] = T(1);
            }
        }

        /// Keeps every value within [e, 1 - e].
        static void apply_frequency_bounds(basic_matrix<T>& shifted, T e, std::size_t k)
        {
            for (std::size_t c = 0; c < k; ++c)
            {
                shifted[c] -= e;
                shifted[k + c] -= e;
            }
        }

        /// The starting Lemke tableau of the step's LCP, n = K + m rows:
        /// the identity, -M = [[H, -A'], [A, 0]], a column of -1, and
        /// r = (H 1 - g, b').
        static basic_matrix<T> create_tableau(const basic_matrix<T>& gradient, const basic_matrix<T>& hessian,
                                              const basic_matrix<T>& a, const basic_matrix<T>& products,
                                              const basic_matrix<T>& shifted)
        {
            const std::size_t k = gradient.get_height();
            const std::size_t m = a.get_height();
            const std::size_t n = k + m;
            const std::size_t width = 2 * n + 2;

            basic_matrix<T> c(k, 1);
            for (std::size_t r = 0; r < k; ++r)
                c[r] = products(m + r, 1);
            c -= gradient;

            basic_matrix<T> tableau(n, width);
            for (std::size_t r = 0; r < n; ++r)
            {
                tableau(r, r) = T(1);
                tableau(r, 2 * n) = T(-1);
            }
            for (std::size_t r = 0; r < k; ++r)
            {
                // -D = H, and -A' beside it.
                for (std::size_t col = 0; col < k; ++col)
                    tableau(r, n + col) = hessian(r, col);
                for (std::size_t col = 0; col < m; ++col)
                    tableau(r, n + k + col) = -a(col, r);
                tableau(r, 2 * n + 1) = c[r];
            }
            for (std::size_t r = 0; r < m; ++r)
            {
                // -(-A) = A, and the zero block.
                for (std::size_t col = 0; col < k; ++col)
                    tableau(k + r, n + col) = a(r, col);
                tableau(k + r, 2 * n + 1) = shifted[r];
            }
            return tableau;
        }

        /// Solves the shifted problem and writes v' = (z + v) - 1 into next.
        /// Returns false, leaving next untouched, when the solver fails.
        static bool solve(const basic_matrix<T>& v, const basic_matrix<T>& gradient, const basic_matrix<T>& hessian,
                          const basic_matrix<T>& a, const basic_matrix<T>& products, const basic_matrix<T>& shifted,
                          basic_matrix<T>& next)
        {
            const basic_matrix<T> tableau = create_tableau(gradient, hessian, a, products, shifted);
            basic_matrix<T> x;
            if (!basic_lemke<T>::solve(x, tableau))
                return false;
            const std::size_t k = v.get_height();
            basic_matrix<T> result(k, 1);
            for (std::size_t c = 0; c < k; ++c)
                result[c] = x[c] + v[c] - T(1);
            next.swap(result);
            return true;
        }

        /// The range [lo, hi] that the shifted bounds give value c of v':
        /// the first 2K constraint rows are -I and I, so -z_c <= b'_c and
        /// z_c <= b'_{K+c}, with z_c = v'_c - v_c + 1.
        static void get_range(const basic_matrix<T>& v, const basic_matrix<T>& shifted, std::size_t c, T& lo, T& hi)
        {
            const std::size_t k = v.get_height();
            lo = (v[c] - T(1)) - shifted[c];
            hi = shifted[k + c] - (T(1) - v[c]);
        }

        /// Lemke's method pivots the Hessian and the unit rows of A in one
        /// tableau. Where a value nears 0 the Hessian's terms reach 1e9 to
        /// 1e13 (hapmap3, K = 3), and the eliminations leave errors of that
        /// size times the unit of rounding in the solution: a Q row that sums
        /// to 1 + 3e-5, a value 6e-8 below its population's minimum, an F
        /// value that ignores its frequency bound entirely. A solution that
        /// misses its ranges, or for a Q row its sum of 1, by more than
        /// tuning::lemke_range_tolerance is replaced by its nearest point
        /// that meets them; one that misses by less is kept bit for bit. (A
        /// value that is not a number misses every range and ends on its
        /// lower end.)
        static void keep_within_ranges(basic_matrix<T>& next, const basic_matrix<T>& v,
                                       const basic_matrix<T>& shifted, bool sums_to_one)
        {
            const T slack = T(tuning::lemke_range_tolerance);
            const std::size_t k = v.get_height();
            bool within = true;
            T sum = T(0);
            for (std::size_t c = 0; c < k; ++c)
            {
                T lo;
                T hi;
                get_range(v, shifted, c, lo, hi);
                if (!(next[c] >= lo - slack && next[c] <= hi + slack))
                    within = false;
                sum += next[c];
            }
            if (sums_to_one && !(std::fabs(sum - T(1)) <= slack))
                within = false;
            if (within)
                return;

            basic_matrix<T> ranges(2 * k, 1);
            for (std::size_t c = 0; c < k; ++c)
                get_range(v, shifted, c, ranges[c], ranges[k + c]);
            if (!sums_to_one)
            {
                for (std::size_t c = 0; c < k; ++c)
                    basic_projection<T>::onto_interval(next.get_data() + c, 1, ranges[c], ranges[k + c]);
                return;
            }
            // A checked grouping always admits a sum of 1; only the rounding of
            // ranges whose minimums sum to exactly 1 can seem to refuse it, and
            // such a row is then kept as solved.
            if (!basic_projection<T>::is_feasible(ranges.get_data(), ranges.get_data() + k, k))
                return;
            basic_matrix<T> scratch(2 * k, 1);
            basic_projection<T>::onto_bounded_simplex(next.get_data(), ranges.get_data(), ranges.get_data() + k, k,
                                                      scratch.get_data());
        }

        /// The step for a Q row v (K x 1), before the clamp: bounds is the
        /// population's 2K x 1 bound vector, or null without a grouping.
        /// A bounded row is kept within its ranges (keep_within_ranges); an
        /// unbounded one needs nothing more than the clamp and the
        /// renormalisation that follow.
        static bool solve_q(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                            const basic_matrix<T>& hessian, const basic_matrix<T>* bounds, basic_matrix<T>& next)
        {
            const std::size_t k = v.get_height();
            const basic_matrix<T> a = create_q_constraints(k);
            const basic_matrix<T> products = create_products(a, hessian, v);
            basic_matrix<T> shifted = create_shifted_bounds(create_q_bounds(k), products);
            if (bounds == nullptr)
                return solve(v, gradient, hessian, a, products, shifted, next);
            apply_group_bounds(shifted, *bounds, k);
            if (!solve(v, gradient, hessian, a, products, shifted, next))
                return false;
            keep_within_ranges(next, v, shifted, true);
            return true;
        }

        /// The step for an F column v (K x 1): the first fixed_rows values
        /// keep theirs; otherwise, when frequency_bound is positive, every
        /// value stays within [frequency_bound, 1 - frequency_bound]. Such a
        /// column is kept within its ranges (keep_within_ranges); the ranges
        /// [0, 1] of any other one are the driver's clamp's to keep.
        static bool solve_f(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                            const basic_matrix<T>& hessian, std::size_t fixed_rows, T frequency_bound,
                            basic_matrix<T>& next)
        {
            const std::size_t k = v.get_height();
            const basic_matrix<T> a = create_f_constraints(k);
            const basic_matrix<T> products = create_products(a, hessian, v);
            basic_matrix<T> shifted = create_shifted_bounds(create_f_bounds(k), products);
            if (fixed_rows > 0)
                apply_fixed_rows(shifted, fixed_rows, k);
            else if (frequency_bound > T(0))
                apply_frequency_bounds(shifted, frequency_bound, k);
            else
                return solve(v, gradient, hessian, a, products, shifted, next);
            if (!solve(v, gradient, hessian, a, products, shifted, next))
                return false;
            keep_within_ranges(next, v, shifted, false);
            return true;
        }

        /// The whole Q-row step: the solved row, or v itself when the solver
        /// fails, clamped and renormalised either way.
        static basic_matrix<T> step_q(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                      const basic_matrix<T>& hessian, const basic_matrix<T>* bounds)
        {
            basic_matrix<T> next(v);
            solve_q(v, gradient, hessian, bounds, next);
            basic_step_rules<T>::normalise_q(next);
            return next;
        }

        /// The whole F-column step: the solved column, or v itself when the
        /// solver fails. Not clamped: the driver bounds F afterwards.
        static basic_matrix<T> step_f(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                      const basic_matrix<T>& hessian, std::size_t fixed_rows, T frequency_bound)
        {
            basic_matrix<T> next(v);
            solve_f(v, gradient, hessian, fixed_rows, frequency_bound, next);
            return next;
        }
    };
}

#endif
