#ifndef TARN_TESTS_LEMFIT_QP_REFERENCE_HPP
#define TARN_TESTS_LEMFIT_QP_REFERENCE_HPP

// An independent solver for the small convex quadratic programs of the Newton
// steps, used only to check the Lemke-based step: it tries every active set
// and returns the point that satisfies all KKT conditions. Exponential, so
// only for K of 2 to 4.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "tarn/matrix.hpp"

namespace tarn::test
{
    /// Solves a x = rhs in place by Gaussian elimination with partial
    /// pivoting; false when a pivot is below 1e-12 in absolute value.
    inline bool solve_linear(std::vector<std::vector<double>> a, std::vector<double> rhs, std::vector<double>& x)
    {
        const std::size_t n = rhs.size();
        for (std::size_t col = 0; col < n; ++col)
        {
            std::size_t best = col;
            for (std::size_t r = col + 1; r < n; ++r)
                if (std::fabs(a[r][col]) > std::fabs(a[best][col]))
                    best = r;
            if (std::fabs(a[best][col]) < 1e-12)
                return false;
            std::swap(a[best], a[col]);
            std::swap(rhs[best], rhs[col]);
            for (std::size_t r = col + 1; r < n; ++r)
            {
                const double factor = a[r][col] / a[col][col];
                for (std::size_t c = col; c < n; ++c)
                    a[r][c] -= factor * a[col][c];
                rhs[r] -= factor * rhs[col];
            }
        }
        x.assign(n, 0.0);
        for (std::size_t r = n; r-- > 0;)
        {
            double sum = rhs[r];
            for (std::size_t c = r + 1; c < n; ++c)
                sum -= a[r][c] * x[c];
            x[r] = sum / a[r][r];
        }
        return true;
    }

    /// Minimises d'Dd/2 + c'd subject to A d <= b (D positive definite) by
    /// enumerating the active sets of at most K constraints and keeping the
    /// first whose KKT point is feasible with non-negative multipliers.
    /// Returns false when no active set qualifies (an infeasible problem).
    inline bool solve_qp_by_enumeration(const matrix& d, const matrix& c, const matrix& a, const matrix& b,
                                        matrix& solution, double tolerance = 1e-9)
    {
        const std::size_t k = c.get_height();
        const std::size_t m = a.get_height();
        for (unsigned long mask = 0; mask < (1ul << m); ++mask)
        {
            std::vector<std::size_t> active;
            for (std::size_t r = 0; r < m; ++r)
                if (mask & (1ul << r))
                    active.push_back(r);
            if (active.size() > k)
                continue;
            const std::size_t n = k + active.size();
            std::vector<std::vector<double>> kkt(n, std::vector<double>(n, 0.0));
            std::vector<double> rhs(n, 0.0);
            for (std::size_t r = 0; r < k; ++r)
            {
                for (std::size_t col = 0; col < k; ++col)
                    kkt[r][col] = d(r, col);
                for (std::size_t s = 0; s < active.size(); ++s)
                    kkt[r][k + s] = a(active[s], r);
                rhs[r] = -c[r];
            }
            for (std::size_t s = 0; s < active.size(); ++s)
            {
                for (std::size_t col = 0; col < k; ++col)
                    kkt[k + s][col] = a(active[s], col);
                rhs[k + s] = b[active[s]];
            }
            std::vector<double> x;
            if (!solve_linear(kkt, rhs, x))
                continue;
            bool ok = true;
            for (std::size_t s = 0; s < active.size() && ok; ++s)
                ok = x[k + s] >= -tolerance;
            for (std::size_t r = 0; r < m && ok; ++r)
            {
                double lhs = 0.0;
                for (std::size_t col = 0; col < k; ++col)
                    lhs += a(r, col) * x[col];
                ok = lhs <= b[r] + tolerance;
            }
            if (!ok)
                continue;
            solution = matrix(k, 1);
            for (std::size_t r = 0; r < k; ++r)
                solution[r] = x[r];
            return true;
        }
        return false;
    }

    /// The Newton-step problem in the new values themselves: maximise
    /// g'(x - v) + (x - v)'H(x - v)/2 over lo <= x <= hi, and, when
    /// simplex is set, sum x = 1. Returns the maximiser x.
    inline bool solve_step_by_enumeration(const matrix& v, const matrix& gradient, const matrix& hessian,
                                          const std::vector<double>& lo, const std::vector<double>& hi,
                                          bool simplex, matrix& x)
    {
        const std::size_t k = v.get_height();
        const std::size_t m = 2 * k + (simplex ? 2 : 0);
        matrix d(k, k);
        matrix c(k, 1);
        matrix a(m, k);
        matrix b(m, 1);
        for (std::size_t r = 0; r < k; ++r)
        {
            for (std::size_t col = 0; col < k; ++col)
                d(r, col) = -hessian(r, col);
            c[r] = -gradient[r];
            // In the step s = x - v: lo - v <= s <= hi - v.
            a(r, r) = -1.0;
            b[r] = v[r] - lo[r];
            a(k + r, r) = 1.0;
            b[k + r] = hi[r] - v[r];
        }
        if (simplex)
        {
            double sum = 0.0;
            for (std::size_t r = 0; r < k; ++r)
            {
                a(2 * k, r) = 1.0;
                a(2 * k + 1, r) = -1.0;
                sum += v[r];
            }
            b[2 * k] = 1.0 - sum;
            b[2 * k + 1] = sum - 1.0;
        }
        matrix step;
        if (!solve_qp_by_enumeration(d, c, a, b, step))
            return false;
        x = matrix(k, 1);
        for (std::size_t r = 0; r < k; ++r)
            x[r] = v[r] + step[r];
        return true;
    }
}

#endif
