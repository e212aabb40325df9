#ifndef ACTFIT_ACTIVE_SET_STEP_HPP
#define ACTFIT_ACTIVE_SET_STEP_HPP

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "actfit/active_set.hpp"
#include "qf/step_rules.hpp"
#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// One constrained Newton step of actfit for a single row of Q or column
    /// of F. The variable of the quadratic program is the step d itself: the
    /// log-likelihood's second-order model g.d + 1/2 d'Hd is maximised subject
    /// to A d <= b, where rows k and K + k keep v_k + d_k within [0, 1] (or
    /// narrower bounds) and a Q row has one more, equality, row: sum d = 0.
    template <typename T>
    class basic_active_set_step
    {
    public:
        /// The fixed active set of every F column: F has no equality row.
        static inline const std::vector<std::size_t> fixed_active_set{};

        /// The constraints of a Q row with current values v (K x 1). bounds is
        /// the population's B vector (K minimums, then K maximums), or null.
        static void create_q_constraints(const basic_matrix<T>& v, const basic_matrix<T>* bounds,
                                         basic_matrix<T>& a, basic_matrix<T>& b)
        {
            const std::size_t k_count = v.get_length();
            _create_box(v, 2 * k_count + 1, a, b);
            for (std::size_t k = 0; k < k_count; ++k)
                a(2 * k_count, k) = T(1);
            b[2 * k_count] = T();
            if (bounds == nullptr)
                return;
            const basic_matrix<T>& limits = *bounds;
            for (std::size_t k = 0; k < k_count; ++k)
            {
                b[k] = b[k] - limits[k];
                b[k_count + k] = (limits[k_count + k] - T(1)) + b[k_count + k];
            }
        }

        /// The constraints of an F column with current values v (K x 1). The
        /// first forced_rows components may not move (--fin-force); the others
        /// are kept margin away from 0 and 1 (basic_step_rules::f_step_margin).
        static void create_f_constraints(const basic_matrix<T>& v, std::size_t forced_rows, T margin,
                                         basic_matrix<T>& a, basic_matrix<T>& b)
        {
            const std::size_t k_count = v.get_length();
            _create_box(v, 2 * k_count, a, b);
            for (std::size_t k = 0; k < forced_rows && k < k_count; ++k)
            {
                b[k] = T();
                b[k_count + k] = T();
            }
            if (!(margin > T()))
                return;
            for (std::size_t k = forced_rows; k < k_count; ++k)
            {
                b[k] -= margin;
                b[k_count + k] -= margin;
            }
        }

        /// Solves A d <= b (equality on the fixed rows) for the step, starting
        /// with component 0 on its lower bound, row 0 in the working set and
        /// every other component unmoved; or, with from_zero, from the zero
        /// step with an empty working set. Always returns a step.
        ///
        /// The method assumes a concave model. The likelihood genotype kind
        /// breaks that (its Hessians can have a direction of positive
        /// curvature), and the method may then stop on a stationary point
        /// below the zero step: one such F column turned a converging run into
        /// a cycle that lost 27 log-likelihood units every 25 iterations. So
        /// a step that its own model rates clearly worse than not moving is
        /// replaced by the zero step, when that step is allowed.
        static basic_matrix<T> solve_step(const basic_matrix<T>& a, const basic_matrix<T>& b,
                                          const basic_matrix<T>& gradient, const basic_matrix<T>& hessian,
                                          const std::vector<std::size_t>& fixed, bool from_zero = false)
        {
            const std::size_t k_count = a.get_width();
            basic_matrix<T> x(k_count, 1);
            x.fill(T());
            std::vector<std::size_t> working_set;
            if (k_count > 0 && !from_zero)
            {
                x[0] = -b[0];
                working_set.push_back(0);
            }
            basic_actfit<T>::loop_over_active_set(b, a, hessian, gradient, fixed, working_set, x);
            if (is_downhill(gradient, hessian, x) && allows_zero_step(b, fixed))
                x.fill(T());
            return x;
        }

        /// Whether g.d + d'Hd/2 is below zero by more than a small share of the
        /// size of its terms (the sum of |g_k d_k| and of |d_r H_rc d_c| / 2).
        static bool is_downhill(const basic_matrix<T>& gradient, const basic_matrix<T>& hessian,
                                const basic_matrix<T>& d)
        {
            const std::size_t k_count = d.get_length();
            T value = T();
            T size = T();
            for (std::size_t r = 0; r < k_count; ++r)
            {
                const T linear = gradient[r] * d[r];
                value += linear;
                size += std::fabs(linear);
                for (std::size_t c = 0; c < k_count; ++c)
                {
                    const T quadratic = T(0.5) * d[r] * hessian(r, c) * d[c];
                    value += quadratic;
                    size += std::fabs(quadratic);
                }
            }
            return value < -T(tuning::active_set_downhill_share) * size;
        }

        /// v + d for a Q row, before the clamp.
        static basic_matrix<T> solve_q(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                       const basic_matrix<T>& hessian, const basic_matrix<T>* bounds)
        {
            basic_matrix<T> a;
            basic_matrix<T> b;
            create_q_constraints(v, bounds, a, b);
            const std::vector<std::size_t> fixed{2 * v.get_length()};
            // Component 0 on its bound is a step that does not sum to 0: it
            // lies off the equality row, and the method, which accepts the
            // candidate of a full working set unchecked, can then end outside
            // population bounds (it did on 6% of random bounded rows, by up
            // to 0.04). The zero step meets every constraint while the row
            // lies inside its bounds. Without a grouping, the [0, 1] box has
            // never shown the fault, so those rows keep the usual start.
            basic_matrix<T> next = solve_step(a, b, gradient, hessian, fixed, bounds != nullptr);
            next += v;
            return next;
        }

        /// v + d for an F column.
        static basic_matrix<T> solve_f(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                       const basic_matrix<T>& hessian, std::size_t forced_rows, T margin)
        {
            basic_matrix<T> a;
            basic_matrix<T> b;
            create_f_constraints(v, forced_rows, margin, a, b);
            basic_matrix<T> next = solve_step(a, b, gradient, hessian, fixed_active_set);
            next += v;
            return next;
        }

        /// The new values of a Q row: v + d, brought back into
        /// [q_min, q_max] and to a sum of 1.
        static basic_matrix<T> step_q(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                      const basic_matrix<T>& hessian, const basic_matrix<T>* bounds)
        {
            basic_matrix<T> next = solve_q(v, gradient, hessian, bounds);
            basic_step_rules<T>::normalise_q(next);
            return next;
        }

        /// The new values of an F column: v + d, unbounded here; the driver
        /// clamps F after the whole step.
        static basic_matrix<T> step_f(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                      const basic_matrix<T>& hessian, std::size_t forced_rows, T margin)
        {
            return solve_f(v, gradient, hessian, forced_rows, margin);
        }

        /// d = 0 meets A d <= b up to rounding, and A d = b on the fixed rows.
        static bool allows_zero_step(const basic_matrix<T>& b, const std::vector<std::size_t>& fixed)
        {
            const T slack = -T(tuning::active_set_bound_ulps) * std::numeric_limits<T>::epsilon();
            const std::size_t inequality_rows = b.get_length() - fixed.size();
            for (std::size_t i = 0; i < inequality_rows; ++i)
                if (!(b[i] >= slack))
                    return false;
            for (const std::size_t i : fixed)
                if (!(b[i] == T()))
                    return false;
            return true;
        }

    private:
        /// -I over I, with b = v then 1 - v; rows past 2K are zero.
        static void _create_box(const basic_matrix<T>& v, std::size_t rows, basic_matrix<T>& a,
                                basic_matrix<T>& b)
        {
            const std::size_t k_count = v.get_length();
            a.resize(rows, k_count);
            a.fill(T());
            b.resize(rows, 1);
            b.fill(T());
            for (std::size_t k = 0; k < k_count; ++k)
            {
                a(k, k) = T(-1);
                a(k_count + k, k) = T(1);
                b[k] = v[k];
                b[k_count + k] = T(1) - v[k];
            }
        }
    };
}

#endif
