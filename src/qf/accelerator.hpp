#ifndef QF_ACCELERATOR_HPP
#define QF_ACCELERATOR_HPP

#include <cmath>
#include <cstddef>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "qf/projection.hpp"
#include "qf/step_rules.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// Where the extrapolated point must land: everything a plain iteration
    /// keeps, so that the accelerated run answers the same problem.
    template <typename T>
    struct basic_qf_limits
    {
        /// Every Q cell stays within the steps' [q_min, q_max], and within
        /// its population's range under a forced grouping.
        const basic_forced_grouping<T>* forced_grouping = nullptr;
        /// F stays within [f_lo, f_hi].
        T f_lo = T(0);
        T f_hi = T(1);
        /// The leading rows of F that --fin-force holds.
        std::size_t forced_f_rows = 0;
        bool fixed_q = false;
        bool fixed_f = false;
    };

    /// Extrapolates the fixed-point iteration x -> M(x) on x = (Q, F) that a
    /// plain run repeats (M: the Q step, then the F step with the clamp of F).
    ///
    /// One cycle is SQUAREM's third scheme: x1 = M(x0), x2 = M(x1),
    /// r = x1 - x0, v = x2 - 2 x1 + x0, a = -|r| / |v| kept within
    /// [-bound, -1], x' = x0 - 2 a r + a^2 v projected back onto the
    /// constraints, and one stabilising M(x'). M(x') is kept only when its
    /// log-likelihood is at least that of x2; otherwise the cycle ends on x2,
    /// so it never ends below the plain iterate. The step bound grows after
    /// each accepted step that used all of it and shrinks after a rejected
    /// one, rather than starting over at 1: on the data measured, restarting
    /// cost more cycles than the occasional rejected step.
    ///
    /// Measured against the alternatives (log Q and logit F coordinates,
    /// separate step lengths for Q and F, the quasi-Newton scheme with one and
    /// three secants), this plain form needed the fewest evaluations of M.
    ///
    /// Every cycle costs exactly three evaluations of M. The sums of the step
    /// length run over Q's cells, then F's in row-major order, one after the
    /// other; F's rows go through a chain that the caller gives, which adds
    /// each row's cells wherever they are held (one process, or a slice of
    /// columns on each of several) in that one order, so the printed digits
    /// depend neither on threads nor on processes.
    template <typename T>
    class basic_accelerator
    {
    public:
        static constexpr T growth = T(4);

        explicit basic_accelerator(const basic_qf_limits<T>& limits) : _limits(limits) {}

        /// Runs one cycle from the point (q, f), whose fb = 1 - f is current.
        /// map(q, f, fb) applies M in place and leaves fb current;
        /// complement(f, fb) recomputes fb; lle(q, f, fb) evaluates the
        /// log-likelihood. On return (q, f) is the kept point, its fb is
        /// current, and its log-likelihood is returned.
        template <typename TMap, typename TComplement, typename TLle>
        T cycle(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb, TMap map, TComplement complement, TLle lle)
        {
            return cycle(q, f, fb, map, complement, lle, in_place_chain());
        }

        /// The same, with chain(rows, width, running, row) calling row(r,
        /// running) for r = 0 .. rows - 1 in order, the width running sums
        /// carried from one call to the next, and leaving their final values
        /// in running.
        template <typename TMap, typename TComplement, typename TLle, typename TChain>
        T cycle(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb, TMap map, TComplement complement, TLle lle,
                TChain&& chain)
        {
            _q0 = q;
            _f0 = f;
            map(q, f, fb);
            _q1 = q;
            _f1 = f;
            map(q, f, fb);
            const T lle2 = lle(q, f, fb);
            _q2 = q;
            _f2 = f;

            const T alpha = _step(chain);
            if (alpha == T(-1))
            {
                // x' = x2: the stabilising step is simply the next plain one.
                map(q, f, fb);
            }
            else
            {
                if (!_limits.fixed_q)
                {
                    _extrapolate(alpha, _q0, _q1, _q2, q);
                    project_q(q, _limits, _scratch);
                }
                if (!_limits.fixed_f)
                {
                    _extrapolate(alpha, _f0, _f1, _f2, f);
                    project_f(f, _f0, _limits);
                }
                complement(f, fb);
                map(q, f, fb);
            }
            const T lle3 = lle(q, f, fb);
            if (lle3 >= lle2)
            {
                if (alpha == -_bound)
                    _bound *= growth;
                return lle3;
            }
            _bound = _bound / growth < T(1) ? T(1) : _bound / growth;
            q = _q2;
            f = _f2;
            complement(f, fb);
            return lle2;
        }

        /// Puts back the point a cycle started from, for a cycle that was
        /// cancelled part way: that is the last completed table line.
        void return_to_start(basic_matrix<T>& q, basic_matrix<T>& f) const
        {
            q = _q0;
            f = _f0;
        }

        /// The chain of a process that holds every column.
        struct in_place_chain
        {
            template <typename TRow>
            void operator()(std::size_t rows, std::size_t, T* running, TRow&& row) const
            {
                for (std::size_t r = 0; r < rows; ++r)
                    row(r, running);
            }
        };

        /// The current bound of -a.
        T get_bound() const { return _bound; }

        /// Puts q onto its rows' constraint sets (see basic_qf_limits).
        static void project_q(basic_matrix<T>& q, const basic_qf_limits<T>& limits, std::vector<T>& scratch)
        {
            const std::size_t k_size = q.get_width();
            scratch.resize(4 * k_size);
            T* const lo = scratch.data();
            T* const hi = lo + k_size;
            T* const work = hi + k_size;
            for (std::size_t i = 0; i < q.get_height(); ++i)
            {
                _row_limits(limits, i, k_size, lo, hi);
                basic_projection<T>::onto_bounded_simplex(&q(i, 0), lo, hi, k_size, work);
            }
        }

        /// Puts f into [f_lo, f_hi], except the rows that --fin-force holds,
        /// which are copied from held.
        static void project_f(basic_matrix<T>& f, const basic_matrix<T>& held, const basic_qf_limits<T>& limits)
        {
            basic_projection<T>::onto_interval(f.get_data(), f.get_length(), limits.f_lo, limits.f_hi);
            const std::size_t width = f.get_width();
            for (std::size_t k = 0; k < limits.forced_f_rows && k < f.get_height(); ++k)
                for (std::size_t j = 0; j < width; ++j)
                    f(k, j) = held(k, j);
        }

    private:
        /// The limits of row i: [q_min, q_max] cut down to the population's
        /// range; a range that the cut would leave empty is used as it is.
        static void _row_limits(const basic_qf_limits<T>& limits, std::size_t i, std::size_t k_size, T* lo, T* hi)
        {
            const basic_forced_grouping<T>* grouping = limits.forced_grouping;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                lo[k] = basic_step_rules<T>::q_min;
                hi[k] = basic_step_rules<T>::q_max;
                if (grouping != nullptr)
                {
                    const T b_lo = grouping->get_minimum(i, k);
                    const T b_hi = grouping->get_maximum(i, k);
                    lo[k] = lo[k] > b_lo ? lo[k] : b_lo;
                    hi[k] = hi[k] < b_hi ? hi[k] : b_hi;
                }
            }
            if (grouping != nullptr && !basic_projection<T>::is_feasible(lo, hi, k_size))
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    lo[k] = grouping->get_minimum(i, k);
                    hi[k] = grouping->get_maximum(i, k);
                }
        }

        /// Adds the squares of r and v over cells [begin, end) of one block.
        static void _accumulate(const basic_matrix<T>& x0, const basic_matrix<T>& x1, const basic_matrix<T>& x2,
                                std::size_t begin, std::size_t end, T& rr, T& vv)
        {
            for (std::size_t c = begin; c < end; ++c)
            {
                const T r = x1[c] - x0[c];
                const T v = (x2[c] - x1[c]) - r;
                rr += r * r;
                vv += v * v;
            }
        }

        /// -|r| / |v| within [-bound, -1]; -1 (no extrapolation) when either
        /// is zero or not finite.
        template <typename TChain>
        T _step(TChain&& chain) const
        {
            T sums[2] = {T(), T()};
            _accumulate(_q0, _q1, _q2, 0, _q0.get_length(), sums[0], sums[1]);
            const std::size_t width = _f0.get_width();
            chain(_f0.get_height(), std::size_t(2), sums, [&](std::size_t k, T* running) {
                _accumulate(_f0, _f1, _f2, k * width, (k + 1) * width, running[0], running[1]);
            });
            const T rr = sums[0];
            const T vv = sums[1];
            if (!(vv > T()) || !(rr > T()) || !std::isfinite(rr) || !std::isfinite(vv))
                return T(-1);
            const T alpha = -std::sqrt(rr / vv);
            if (!(alpha < T(-1)))
                return T(-1);
            return alpha < -_bound ? -_bound : alpha;
        }

        /// out = x0 - 2 a r + a^2 v.
        static void _extrapolate(T alpha, const basic_matrix<T>& x0, const basic_matrix<T>& x1,
                                 const basic_matrix<T>& x2, basic_matrix<T>& out)
        {
            const std::size_t n = x0.get_length();
            for (std::size_t c = 0; c < n; ++c)
            {
                const T r = x1[c] - x0[c];
                const T v = (x2[c] - x1[c]) - r;
                out[c] = x0[c] - T(2) * alpha * r + alpha * alpha * v;
            }
        }

        basic_qf_limits<T> _limits;
        T _bound = T(1);
        basic_matrix<T> _q0;
        basic_matrix<T> _q1;
        basic_matrix<T> _q2;
        basic_matrix<T> _f0;
        basic_matrix<T> _f1;
        basic_matrix<T> _f2;
        std::vector<T> _scratch;
    };

    using accelerator = basic_accelerator<double>;
}

#endif
