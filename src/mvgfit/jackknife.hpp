#ifndef TARN_MVGFIT_JACKKNIFE_HPP
#define TARN_MVGFIT_JACKKNIFE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/moments.hpp"
#include "mvgfit/simplex.hpp"

namespace tarn
{
    /// Delete-one-block jackknife: the standard errors, and the refits of the
    /// model with one block of markers left out.
    template <typename T>
    class basic_jackknife
    {
    public:
        /// Standard errors of an estimate from its value on all markers and
        /// on all markers but each block's, weighted by block size so that
        /// blocks of unequal size count as they should: with h_b = J / m_b,
        /// pseudo-values t_b = h_b full - (h_b - 1) left_out_b, their mean
        /// by weight m_b / J, and variance (1 / B) sum_b (t_b - mean)^2 /
        /// (h_b - 1). For equal blocks this is the usual (B - 1) / B times
        /// the sum of squared deviations of the left-out estimates.
        static std::vector<T> standard_errors(const std::vector<T>& full,
                                              const std::vector<std::vector<T>>& left_out,
                                              const std::vector<std::size_t>& counts, std::size_t markers)
        {
            const std::size_t blocks = left_out.size();
            const std::size_t n = full.size();
            const T total = static_cast<T>(markers);
            std::vector<T> out(n, T(0));
            for (std::size_t p = 0; p < n; ++p)
            {
                T mean = static_cast<T>(blocks) * full[p];
                for (std::size_t b = 0; b < blocks; ++b)
                    mean -= (T(1) - static_cast<T>(counts[b]) / total) * left_out[b][p];
                T sum = T(0);
                for (std::size_t b = 0; b < blocks; ++b)
                {
                    const T h = total / static_cast<T>(counts[b]);
                    const T pseudo = h * full[p] - (h - T(1)) * left_out[b][p];
                    const T d = pseudo - mean;
                    sum += d * d / (h - T(1));
                }
                out[p] = std::sqrt(sum / static_cast<T>(blocks));
            }
            return out;
        }

        /// S's lower-triangle cells, row by row, with block b left out
        /// (b == blocks: nothing left out).
        static std::vector<T> s_cells(const basic_moments<T>& moments, std::size_t b)
        {
            basic_matrix<T> s;
            moments.leave_out(b, s);
            return basic_symmetric<T>::lower_cells(s);
        }
    };

    /// Fits a model to S alone. With n markers the objective, up to terms
    /// that do not move the optimum, is 1/2 n (ln det C + tr(C^-1 S)), with
    /// the same refusals as the fit on the markers (a refused decoding, a
    /// cell on or below the diagonal that is not positive, C not positive
    /// definite). An evaluation costs O(rk^3), not O(rk J), so a refit per
    /// jackknife block needs no pass over the markers.
    ///
    /// The simplex works in coordinates scaled to each parameter's size
    /// around a centre (parameters of very different sizes, such as drift
    /// lengths and admixture proportions, then move alike), and is restarted
    /// around its best point until a restart no longer improves it, since
    /// Nelder-Mead can stall short of the optimum.
    template <typename T>
    class basic_refit
    {
    public:
        typedef basic_simplex<T> simplex_type;

        basic_refit(basic_controller<T>& controller, const basic_moments<T>& moments)
            : _controller(controller)
            , _moments(moments)
            , _rk(moments.get_rk())
            , _c(_rk, _rk)
            , _s(_rk, _rk)
        {
        }

        /// The best parameters with block b left out (b == blocks: the fit to
        /// all markers' S), starting at start.
        std::vector<T> fit(std::size_t b, const std::vector<T>& start)
        {
            select(b);
            const std::size_t n = start.size();
            _centre = start;
            _point.assign(n, T(0));
            _step.assign(n, T(0));

            T best = _value_at(_centre);
            T step = T(0.1);
            for (std::size_t round = 0; round < max_rounds; ++round)
            {
                T largest = T(0);
                for (const T value : _centre)
                    largest = std::max(largest, std::fabs(value));
                const T floor = largest > T(0) ? largest * T(0.01) : T(1e-3);
                for (std::size_t i = 0; i < n; ++i)
                    _step[i] = step * std::max(std::fabs(_centre[i]), floor);

                auto objective = [this](const std::vector<T>& z) { return _value(z); };
                typename simplex_type::options opts(std::vector<T>(n, T(0)));
                simplex_type simplex(objective, opts);
                const std::size_t limit = std::max<std::size_t>(2000, 400 * n);
                for (std::size_t it = 0; it < limit && !_converged(simplex); ++it)
                    simplex.iterate(objective);

                const auto& top = *simplex.get_vertices().front();
                const T improvement = best - top.value;
                if (top.value < best)
                {
                    for (std::size_t i = 0; i < n; ++i)
                        _centre[i] += _step[i] * top.point[i];
                    best = top.value;
                }
                if (round > 0 && !(improvement > _tolerance(best)))
                    break;
                step *= T(0.1);
            }
            return _centre;
        }

        /// Makes value_at the objective with block b left out (b == blocks:
        /// on all markers), as fit does.
        void select(std::size_t b)
        {
            _moments.leave_out(b, _s);
            _markers = static_cast<T>(_moments.markers_without(b));
        }

        /// The objective at params, on the markers of the last select or fit.
        T value_at(const std::vector<T>& params)
        {
            return _value_at(params);
        }

        /// C of params, full and symmetric.
        basic_matrix<T> c_of(const std::vector<T>& params)
        {
            basic_matrix<T> c(_rk, _rk);
            c.fill(T(0));
            _controller._decode_lower(c, params);
            basic_symmetric<T>::mirror_lower(c);
            return c;
        }

        static constexpr std::size_t max_rounds = 6;

    private:
        /// Absolute in log-likelihood units: the jackknife needs each refit's
        /// parameters to a small fraction of their standard error, and near
        /// the optimum a deviation of d standard errors costs d^2 / 2 whatever
        /// the number of markers. The relative part only stops the test from
        /// asking for more digits than the sums carry.
        T _tolerance(T value) const
        {
            return T(1e-9) + T(1e-14) * std::fabs(value);
        }

        bool _converged(const simplex_type& simplex) const
        {
            const auto& vertices = simplex.get_vertices();
            const T low = vertices.front()->value;
            const T high = vertices.back()->value;
            return high - low <= _tolerance(low);
        }

        T _value(const std::vector<T>& z)
        {
            for (std::size_t i = 0; i < z.size(); ++i)
                _point[i] = _centre[i] + _step[i] * z[i];
            return _value_at(_point);
        }

        T _value_at(const std::vector<T>& params)
        {
            const T refused = basic_controller<T>::refused;
            if (!_controller._decode_lower(_c, params))
                return refused;
            T log_det = T(0);
            if (!basic_controller<T>::invert_usable(_c, log_det))
                return refused;
            const std::size_t rk = _rk;
            const T* c = _c.get_data();
            // tr(C^-1 S) over the lower triangle of the symmetric inverse.
            const T* s = _s.get_data();
            T trace = T(0);
            for (std::size_t i = 0; i < rk; ++i)
            {
                for (std::size_t k = 0; k < i; ++k)
                    trace += T(2) * c[i * rk + k] * s[i * rk + k];
                trace += c[i * rk + i] * s[i * rk + i];
            }
            const T value = T(0.5) * _markers * (log_det + trace);
            return std::isfinite(value) ? value : refused;
        }

        basic_controller<T>& _controller;
        const basic_moments<T>& _moments;
        std::size_t _rk;
        basic_matrix<T> _c;
        basic_matrix<T> _s;
        T _markers = T(0);
        std::vector<T> _centre;
        std::vector<T> _point;
        std::vector<T> _step;
    };
}

#endif
