#ifndef TARN_POPGEN_GRAPH_FIT_HPP
#define TARN_POPGEN_GRAPH_FIT_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"
#include "popgen/graph_model.hpp"

namespace tarn
{
    /// The Gaussian fit of a population graph to S alone. With n markers the
    /// objective, up to terms that do not move the optimum, is
    ///
    ///   f = 1/2 n (ln det V + tr(V^-1 S)),   V = C(params) + N,
    ///
    /// where N is a fixed matrix (the sampling noise of the populations'
    /// frequencies, or zero). An evaluation costs O(K^2 E + K^3), never a
    /// pass over the markers.
    ///
    /// The optimiser is Fisher scoring with a Levenberg-Marquardt damping
    /// and bounds (lengths >= 0, weights in [0, 1]): the expected
    /// information 1/2 n tr(V^-1 dV_a V^-1 dV_b) is positive semi-definite
    /// even where the model is not identified (split edges, weights of a
    /// pulse of no length), which the damping takes care of; variables held
    /// at a bound by their gradient leave the step's system. Gradients are
    /// analytic: dV/dlength_e = b_e b_e', and since every coefficient is
    /// multilinear in the weights, the central difference of B in a weight
    /// is its exact derivative for any step.
    ///
    /// One object per thread: the work space lives here and in the model.
    template <typename T>
    class basic_graph_fit
    {
    public:
        static constexpr T refused = std::numeric_limits<T>::infinity();

        /// noise is [rk x rk] (symmetric).
        explicit basic_graph_fit(const basic_matrix<T>& noise)
            : _noise(noise)
            , _rk(noise.get_height())
        {
        }

        /// S [rk x rk], full and symmetric, and the markers it is the mean of.
        void set_data(const basic_matrix<T>& s, T markers)
        {
            _s = s;
            _markers = markers;
        }

        const basic_matrix<T>& get_s() const { return _s; }
        T get_markers() const { return _markers; }
        const basic_matrix<T>& get_noise() const { return _noise; }

        /// f at params, or refused when V is not positive definite.
        T value(basic_graph_model<T>& model, const std::vector<T>& params)
        {
            model.coefficients(params.data(), _b);
            return _value_from_b(params);
        }

        /// f and its gradient at params (g is resized); refused, g
        /// unspecified, when V is not positive definite.
        T gradient(basic_graph_model<T>& model, const std::vector<T>& params, std::vector<T>& g)
        {
            const T f = value(model, params);
            g.assign(params.size(), T(0));
            if (!(f < refused))
                return f;
            _prepare_derivatives(model, params);
            const std::size_t e_size = model.get_lengths();
            for (std::size_t e = 0; e < e_size; ++e)
                g[e] = T(0.5) * _markers * _form(_g, &_b(0, e), &_b(0, e), e_size);
            for (std::size_t m = 0; m < model.get_weights(); ++m)
            {
                const basic_matrix<T>& d = _d[m];
                T sum = T(0);
                for (std::size_t e = 0; e < e_size; ++e)
                    sum += params[e] * _form(_g, &_b(0, e), &d(0, e), e_size);
                g[e_size + m] = _markers * sum;
            }
            return f;
        }

        /// C(params) + N, full and symmetric: the fitted covariance of the
        /// rooted frequencies.
        basic_matrix<T> covariance(basic_graph_model<T>& model, const std::vector<T>& params)
        {
            model.coefficients(params.data(), _b);
            _fill_v(params, _v);
            return _v;
        }

        /// Minimises f from params (projected onto the bounds first), in
        /// place; returns f at the result (refused when no usable start).
        T fit(basic_graph_model<T>& model, std::vector<T>& params)
        {
            const std::size_t n = params.size();
            const std::size_t e_size = model.get_lengths();
            for (std::size_t i = 0; i < n; ++i)
                params[i] = _clamp(params[i], i, e_size);
            T f = value(model, params);
            if (!(f < refused))
                return f;
            T lambda = T(1e-3);
            std::size_t small_steps = 0;
            for (std::size_t iteration = 0; iteration < max_iterations; ++iteration)
            {
                gradient(model, params, _grad);
                _information(model, params);
                _free.clear();
                for (std::size_t i = 0; i < n; ++i)
                {
                    const bool at_low = params[i] <= _low(i, e_size) && _grad[i] > T(0);
                    const bool at_high = params[i] >= _high(i, e_size) && _grad[i] < T(0);
                    if (!at_low && !at_high)
                        _free.push_back(i);
                }
                if (_free.empty())
                    break;
                bool accepted = false;
                T gain = T(0);
                for (std::size_t attempt = 0; attempt < 40 && !accepted; ++attempt)
                {
                    if (!_solve_step(lambda))
                    {
                        lambda *= T(10);
                        continue;
                    }
                    _trial = params;
                    for (std::size_t a = 0; a < _free.size(); ++a)
                    {
                        const std::size_t i = _free[a];
                        _trial[i] = _clamp(params[i] + _step[a], i, e_size);
                    }
                    const T f_trial = value(model, _trial);
                    if (f_trial < f)
                    {
                        gain = f - f_trial;
                        params.swap(_trial);
                        f = f_trial;
                        accepted = true;
                        lambda = std::max(lambda * T(0.1), T(1e-12));
                    }
                    else
                        lambda *= T(10);
                }
                if (!accepted)
                    break;
                small_steps = gain <= tolerance(f) ? small_steps + 1 : 0;
                if (small_steps >= 3)
                    break;
            }
            return f;
        }

        /// The improvement below which the optimiser stops, in objective
        /// units: near the optimum a deviation of d standard errors costs
        /// d^2 / 2 whatever the number of markers, so this is absolute; the
        /// relative part keeps it above what the sums' digits resolve.
        static T tolerance(T f) { return T(1e-10) + T(1e-14) * std::fabs(f); }

        static constexpr std::size_t max_iterations = 1000;

    private:
        /// Lengths are at least 0, weights within [0, 1].
        static T _low(std::size_t, std::size_t) { return T(0); }
        static T _high(std::size_t i, std::size_t e_size)
        {
            return i < e_size ? std::numeric_limits<T>::infinity() : T(1);
        }
        static T _clamp(T x, std::size_t i, std::size_t e_size)
        {
            if (!(x >= _low(i, e_size)))
                return _low(i, e_size);
            return std::min(x, _high(i, e_size));
        }

        /// x' M y over [rk] vectors strided by the width of B.
        T _form(const basic_matrix<T>& m, const T* x, const T* y, std::size_t stride) const
        {
            const std::size_t rk = _rk;
            T sum = T(0);
            for (std::size_t i = 0; i < rk; ++i)
            {
                T row = T(0);
                for (std::size_t k = 0; k < rk; ++k)
                    row += m(i, k) * y[k * stride];
                sum += x[i * stride] * row;
            }
            return sum;
        }

        void _fill_v(const std::vector<T>& params, basic_matrix<T>& v) const
        {
            const std::size_t rk = _rk;
            const std::size_t e_size = _b.get_width();
            v.resize(rk, rk);
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t k = 0; k <= i; ++k)
                {
                    T sum = _noise(i, k);
                    for (std::size_t e = 0; e < e_size; ++e)
                        sum += _b(i, e) * params[e] * _b(k, e);
                    v(i, k) = v(k, i) = sum;
                }
        }

        /// f from _b; leaves V^-1 in _p (full).
        T _value_from_b(const std::vector<T>& params)
        {
            _fill_v(params, _p);
            T log_det = T(0);
            if (!basic_symmetric<T>::invert_lower(_p, log_det))
                return refused;
            basic_symmetric<T>::mirror_lower(_p);
            const std::size_t rk = _rk;
            T trace = T(0);
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t k = 0; k < rk; ++k)
                    trace += _p(i, k) * _s(i, k);
            const T f = T(0.5) * _markers * (log_det + trace);
            return std::isfinite(f) ? f : refused;
        }

        /// G = P - P S P and the weights' derivatives of B, after value().
        void _prepare_derivatives(basic_graph_model<T>& model, const std::vector<T>& params)
        {
            basic_matrix<T>::multiply(_p, _s, _ps);
            basic_matrix<T>::multiply(_ps, _p, _g);
            for (std::size_t c = 0; c < _g.get_length(); ++c)
                _g[c] = _p[c] - _g[c];
            const std::size_t e_size = model.get_lengths();
            const std::size_t w_size = model.get_weights();
            _d.resize(w_size);
            if (w_size == 0)
                return;
            _shifted = params;
            const T h = T(0.25);
            for (std::size_t m = 0; m < w_size; ++m)
            {
                const std::size_t i = e_size + m;
                _shifted[i] = params[i] + h;
                model.coefficients(_shifted.data(), _d[m]);
                _shifted[i] = params[i] - h;
                model.coefficients(_shifted.data(), _bm);
                _shifted[i] = params[i];
                basic_matrix<T>& d = _d[m];
                for (std::size_t c = 0; c < d.get_length(); ++c)
                    d[c] = (d[c] - _bm[c]) / (T(2) * h);
            }
            model.coefficients(params.data(), _b);
        }

        /// Expected information, after gradient(): I_ab = 1/2 n tr(P A_a P A_b).
        void _information(basic_graph_model<T>& model, const std::vector<T>& params)
        {
            const std::size_t rk = _rk;
            const std::size_t e_size = model.get_lengths();
            const std::size_t n = params.size();
            _pa.resize(n);
            // P A_a for every parameter.
            for (std::size_t e = 0; e < e_size; ++e)
            {
                basic_matrix<T>& pa = _pa[e];
                pa.resize(rk, rk);
                for (std::size_t i = 0; i < rk; ++i)
                {
                    T pb = T(0);
                    for (std::size_t l = 0; l < rk; ++l)
                        pb += _p(i, l) * _b(l, e);
                    for (std::size_t k = 0; k < rk; ++k)
                        pa(i, k) = pb * _b(k, e);
                }
            }
            for (std::size_t m = 0; m < model.get_weights(); ++m)
            {
                const basic_matrix<T>& d = _d[m];
                _am.resize(rk, rk);
                for (std::size_t i = 0; i < rk; ++i)
                    for (std::size_t k = 0; k < rk; ++k)
                    {
                        T sum = T(0);
                        for (std::size_t e = 0; e < e_size; ++e)
                            sum += params[e] * (d(i, e) * _b(k, e) + _b(i, e) * d(k, e));
                        _am(i, k) = sum;
                    }
                basic_matrix<T>::multiply(_p, _am, _pa[e_size + m]);
            }
            _info.resize(n, n);
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = 0; b <= a; ++b)
                {
                    const basic_matrix<T>& x = _pa[a];
                    const basic_matrix<T>& y = _pa[b];
                    T sum = T(0);
                    for (std::size_t i = 0; i < rk; ++i)
                        for (std::size_t k = 0; k < rk; ++k)
                            sum += x(i, k) * y(k, i);
                    _info(a, b) = _info(b, a) = T(0.5) * _markers * sum;
                }
        }

        /// The damped step on the free variables into _step; false when the
        /// damped system is not positive definite.
        bool _solve_step(T lambda)
        {
            const std::size_t f_size = _free.size();
            _system.resize(f_size, f_size);
            T largest = T(0);
            for (std::size_t a = 0; a < f_size; ++a)
                largest = std::max(largest, _info(_free[a], _free[a]));
            const T ridge = largest > T(0) ? largest * T(1e-12) : T(1e-12);
            for (std::size_t a = 0; a < f_size; ++a)
            {
                for (std::size_t b = 0; b <= a; ++b)
                    _system(a, b) = _system(b, a) = _info(_free[a], _free[b]);
                _system(a, a) += lambda * _info(_free[a], _free[a]) + ridge + lambda * ridge;
            }
            if (!basic_symmetric<T>::factor_lower(_system))
                return false;
            _step.resize(f_size);
            // L y = -g, then L' s = y.
            for (std::size_t a = 0; a < f_size; ++a)
            {
                T sum = -_grad[_free[a]];
                for (std::size_t b = 0; b < a; ++b)
                    sum -= _system(a, b) * _step[b];
                _step[a] = sum / _system(a, a);
            }
            for (std::size_t a = f_size; a-- > 0;)
            {
                T sum = _step[a];
                for (std::size_t b = a + 1; b < f_size; ++b)
                    sum -= _system(b, a) * _step[b];
                _step[a] = sum / _system(a, a);
            }
            for (const T s : _step)
                if (!std::isfinite(s))
                    return false;
            return true;
        }

        basic_matrix<T> _noise;
        std::size_t _rk;
        basic_matrix<T> _s;
        T _markers = T(0);
        basic_matrix<T> _b;
        basic_matrix<T> _bm;
        basic_matrix<T> _v;
        basic_matrix<T> _p;
        basic_matrix<T> _ps;
        basic_matrix<T> _g;
        basic_matrix<T> _am;
        basic_matrix<T> _info;
        basic_matrix<T> _system;
        std::vector<basic_matrix<T>> _d;
        std::vector<basic_matrix<T>> _pa;
        std::vector<T> _shifted;
        std::vector<T> _grad;
        std::vector<T> _trial;
        std::vector<T> _step;
        std::vector<std::size_t> _free;
    };
}

#endif
