#ifndef TARN_MVGFIT_IDENTIFICATION_HPP
#define TARN_MVGFIT_IDENTIFICATION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"

namespace tarn
{
    /// What the data determine of a fit, judged from the model around its
    /// optimum rather than from the jackknife's refits: a refit that starts
    /// at the optimum and stops when its simplex's values agree never leaves
    /// a direction along which the objective hardly changes, so along such a
    /// direction the refits agree with each other whatever the data say, and
    /// their spread claims a precision that is not there. The same holds for
    /// a parameter held against a bound: the refits stay on the bound.
    ///
    /// A parameter is held when a step of one millionth of its scale either
    /// way makes the objective refuse the point (a bound of its own, or a
    /// cell of C that would stop being positive); the scale is the
    /// parameter's size, but at least 1% of the largest one's. The rest are
    /// judged by the Fisher information of the Gaussian model with n markers,
    ///
    ///   I_ij = n/2 tr(C^-1 dC/dtheta_i C^-1 dC/dtheta_j),
    ///
    /// with C's derivatives by central differences. Unlike the Hessian of
    /// the objective it needs no exact optimum (a simplex stalled on a curved
    /// valley leaves the Hessian far from singular), and it is singular
    /// exactly where parameters move C only together. With its diagonal
    /// scaled to 1, R = D^-1/2 I D^-1/2 compares each parameter with its own
    /// information, so its small eigenvalues are combinations of parameters
    /// the data see only together, whatever their units.
    ///
    /// A quantity q (g its derivatives by the parameters) is
    ///   - at a bound when every parameter it moves with is held;
    ///   - not identified when it moves with a parameter that does not move C,
    ///     or loads on a direction of R whose eigenvalue is below
    ///     flat_eigenvalue (a share of more than loading_share of its length),
    ///     or when its jackknife error is below too_small(blocks) times its
    ///     error from the information, sqrt(g' I^-1 g): the refits did not
    ///     follow the data along a direction the data barely determine;
    ///   - estimated otherwise, with its jackknife error as it is.
    template <typename T>
    class basic_identification
    {
    public:
        enum class verdict
        {
            estimated,
            at_bound,
            not_identified,
        };

        /// Relative step of the bound probe and of the differences of C.
        static constexpr T probe_step = T(1e-6);
        static constexpr T difference_step = T(1e-4);
        static constexpr T flat_eigenvalue = T(1e-6);
        static constexpr T loading_share = T(1e-3);

        /// objective maps a parameter vector to its value, refused for one
        /// that gives no usable model; c_of to its full C; centre is the
        /// optimum on markers markers.
        template <typename Objective, typename Covariance>
        basic_identification(Objective&& objective, Covariance&& c_of, const std::vector<T>& centre, T refused,
                             std::size_t markers)
            : _size(centre.size())
            , _held(_size, false)
            , _flat(_size, false)
        {
            T largest = T(0);
            for (const T value : centre)
                largest = std::max(largest, std::fabs(value));
            const T floor = largest > T(0) ? largest * T(0.01) : T(1e-3);

            std::vector<T> point = centre;
            auto usable = [&](std::size_t i, T step) {
                point = centre;
                point[i] += step;
                const T value = objective(point);
                return value < refused && std::isfinite(value);
            };

            const basic_matrix<T> here = c_of(centre);
            basic_matrix<T> inverse = here;
            const std::size_t rk = inverse.get_height();
            T log_det = T(0);
            if (!basic_symmetric<T>::invert_lower(inverse, log_det))
            {
                _judged = false;
                return;
            }
            basic_symmetric<T>::mirror_lower(inverse);

            // dC/dtheta_i of every parameter (one-sided for a held one, on
            // the side that is usable; none when neither is), and C^-1 times
            // it for those that are not held.
            std::vector<basic_matrix<T>> moved;
            for (std::size_t i = 0; i < _size; ++i)
            {
                const T scale = std::max(std::fabs(centre[i]), floor);
                const T probe = probe_step * scale;
                const bool up = usable(i, probe);
                const bool down = usable(i, -probe);
                basic_matrix<T> derivative(rk, rk);
                derivative.fill(T(0));
                if (!up || !down)
                {
                    _held[i] = true;
                    if (up || down)
                    {
                        const T signed_probe = up ? probe : -probe;
                        point = centre;
                        point[i] += signed_probe;
                        const basic_matrix<T> moved_c = c_of(point);
                        for (std::size_t n = 0; n < rk * rk; ++n)
                            derivative[n] = (moved_c[n] - here[n]) / signed_probe;
                    }
                    _derivatives.push_back(std::move(derivative));
                    continue;
                }
                T step = difference_step * scale;
                while (step > probe && (!usable(i, step) || !usable(i, -step)))
                    step *= T(0.1);
                step = std::max(step, probe);
                point = centre;
                point[i] += step;
                const basic_matrix<T> above = c_of(point);
                point[i] = centre[i] - step;
                const basic_matrix<T> below = c_of(point);
                for (std::size_t n = 0; n < rk * rk; ++n)
                    derivative[n] = (above[n] - below[n]) / (T(2) * step);
                _derivatives.push_back(derivative);
                basic_matrix<T> product(rk, rk);
                product.fill(T(0));
                for (std::size_t a = 0; a < rk; ++a)
                    for (std::size_t b = 0; b < rk; ++b)
                        for (std::size_t c = 0; c < rk; ++c)
                            product(a, c) += inverse(a, b) * derivative(b, c);
                _free.push_back(i);
                moved.push_back(std::move(product));
            }

            const std::size_t m = _free.size();
            _information = basic_matrix<T>(m, m);
            const T half = T(0.5) * static_cast<T>(markers);
            for (std::size_t a = 0; a < m; ++a)
            {
                for (std::size_t b = 0; b <= a; ++b)
                {
                    T trace = T(0);
                    for (std::size_t x = 0; x < rk; ++x)
                        for (std::size_t y = 0; y < rk; ++y)
                            trace += moved[a](x, y) * moved[b](y, x);
                    _information(a, b) = half * trace;
                }
            }
            basic_symmetric<T>::mirror_lower(_information);

            // A parameter that does not move C has no information of its own
            // (up to rounding against the largest, in units of the scales).
            T most = T(0);
            for (std::size_t a = 0; a < m; ++a)
            {
                const T scale = std::max(std::fabs(centre[_free[a]]), floor);
                most = std::max(most, _information(a, a) * scale * scale);
            }
            std::vector<std::size_t> informed;
            for (std::size_t a = 0; a < m; ++a)
            {
                const T scale = std::max(std::fabs(centre[_free[a]]), floor);
                if (_information(a, a) * scale * scale > T(1e-12) * most)
                    informed.push_back(a);
                else
                    _flat[_free[a]] = true;
            }
            std::vector<std::size_t> kept;
            basic_matrix<T> kept_information(informed.size(), informed.size());
            for (std::size_t a = 0; a < informed.size(); ++a)
            {
                kept.push_back(_free[informed[a]]);
                for (std::size_t b = 0; b < informed.size(); ++b)
                    kept_information(a, b) = _information(informed[a], informed[b]);
            }
            _free = kept;
            _information = kept_information;

            const std::size_t k = _free.size();
            _vectors = basic_matrix<T>(k, k);
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = 0; b < k; ++b)
                    _vectors(a, b) = _information(a, b) / std::sqrt(_information(a, a) * _information(b, b));
            if (!basic_symmetric<T>::eigen_lower(_vectors, _values))
                _judged = false;
        }

        /// The share of the model's error below which a jackknife error over
        /// blocks blocks says that the refits did not move: 0.05, or less
        /// with so few blocks that a right error would fall that low by
        /// chance more than once in a million. Its square is then about the
        /// model's times chi-square with k = blocks - 1 degrees of freedom
        /// over k, and for a small share p, P(chi2_k < x) is about
        /// (x/2)^(k/2) / Gamma(k/2 + 1).
        static T too_small(std::size_t blocks)
        {
            if (blocks < 2)
                return T(0);
            const T k = static_cast<T>(blocks - 1);
            const T x = T(2) * std::pow(T(1e-6) * std::tgamma(k / T(2) + T(1)), T(2) / k);
            return std::min(T(0.05), std::sqrt(x / k));
        }

        /// The verdict on the quantity of derivatives gradient whose
        /// jackknife error over blocks blocks is error.
        verdict judge(const std::vector<T>& gradient, T error, std::size_t blocks) const
        {
            bool moves = false;
            bool free = false;
            for (std::size_t i = 0; i < _size; ++i)
            {
                if (!(gradient[i] != T(0)))
                    continue;
                moves = true;
                if (_held[i])
                    continue;
                free = true;
                if (_flat[i])
                    return verdict::not_identified;
            }
            if (moves && !free)
                return verdict::at_bound;
            if (!_judged || !moves)
                return verdict::estimated;

            const T model_error = model_error_of(gradient);
            if (!std::isfinite(model_error) || error < too_small(blocks) * model_error)
                return verdict::not_identified;
            return verdict::estimated;
        }

        /// sqrt(g' I^-1 g) over the parameters that are not held; infinite
        /// when g loads on a flat direction.
        T model_error_of(const std::vector<T>& gradient) const
        {
            const std::size_t m = _free.size();
            std::vector<T> scaled(m);
            T length = T(0);
            for (std::size_t a = 0; a < m; ++a)
            {
                scaled[a] = gradient[_free[a]] / std::sqrt(_information(a, a));
                length += scaled[a] * scaled[a];
            }
            length = std::sqrt(length);
            T variance = T(0);
            for (std::size_t k = 0; k < m; ++k)
            {
                T loading = T(0);
                for (std::size_t a = 0; a < m; ++a)
                    loading += _vectors(a, k) * scaled[a];
                if (_values[k] < flat_eigenvalue)
                {
                    if (std::fabs(loading) > loading_share * length)
                        return std::numeric_limits<T>::infinity();
                    continue;
                }
                variance += loading * loading / _values[k];
            }
            return std::sqrt(variance);
        }

        /// The derivatives of C's cell (row, column) by the parameters.
        std::vector<T> cell_gradient(std::size_t row, std::size_t column) const
        {
            std::vector<T> gradient(_size, T(0));
            for (std::size_t i = 0; i < _derivatives.size(); ++i)
                gradient[i] = _derivatives[i](row, column);
            return gradient;
        }

        bool is_held(std::size_t i) const { return _held[i]; }

        /// The eigenvalues of R, ascending.
        const std::vector<T>& get_eigenvalues() const { return _values; }

    private:
        std::size_t _size;
        std::vector<bool> _held;
        std::vector<bool> _flat;
        std::vector<std::size_t> _free;
        std::vector<basic_matrix<T>> _derivatives;
        basic_matrix<T> _information;
        basic_matrix<T> _vectors;
        std::vector<T> _values;
        bool _judged = true;
    };
}

#endif
