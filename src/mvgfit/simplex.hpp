#ifndef TARN_MVGFIT_SIMPLEX_HPP
#define TARN_MVGFIT_SIMPLEX_HPP

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// Derivative-free minimiser of a function of n real parameters by the
    /// Nelder-Mead method, with coefficients that adapt to n so that the method
    /// keeps making progress in higher dimensions.
    ///
    /// The objective is any callable taking const std::vector<T>& and returning
    /// T. Every comparison of values is written so that it is false when a NaN
    /// takes part: a NaN vertex never wins, and a NaN reflection falls through
    /// to a shrink. An iteration allocates nothing: trial points live in work
    /// vectors sized once, accepted points overwrite the worst vertex in place,
    /// and sorting moves owning pointers.
    ///
    /// An empty starting point is refused when the simplex is built: with one
    /// vertex there is no second-worst vertex to compare with, and an unlimited
    /// run of iterations that cannot move would never end.
    template <typename T>
    class basic_simplex
    {
    public:
        struct options
        {
            std::vector<T> initial_vertex;
            T chi;
            T gamma;
            T rho;
            T sigma;
            T unit;

            /// The coefficients depend on the dimension only; below two
            /// dimensions they are the classic ones.
            explicit options(const std::vector<T>& start)
                : initial_vertex(start)
            {
                const std::size_t n = start.size();
                unit = T(1);
                rho = T(1);
                if (n <= 1)
                {
                    chi = T(2);
                    gamma = T(0.5);
                    sigma = T(0.5);
                    return;
                }
                const T dn = static_cast<T>(n);
                chi = T(1) + T(2) / dn;
                gamma = T(0.75) - T(1) / (T(2) * dn);
                sigma = T(1) - T(1) / dn;
            }
        };

        struct vertex
        {
            std::vector<T> point;
            T value;

            /// Vertex 0 is the starting point; vertex i steps `unit` along
            /// coordinate i - 1.
            vertex(const options& opts, std::size_t index)
                : point(opts.initial_vertex), value(T(0))
            {
                if (index > 0)
                    point[index - 1] += opts.unit;
            }
        };

        struct operation
        {
            enum type
            {
                expansion = 0,
                inside_contraction = 1,
                outside_contraction = 2,
                reflection = 3,
                shrink = 4
            };
        };

        struct exit_condition
        {
            enum type
            {
                delta = 1,
                iterations = 2,
                timeout = 4
            };
        };

        struct log_args
        {
            std::size_t iteration;
            double seconds;
            const basic_simplex* simplex;
            void* arg;
        };

        typedef void (*log_function)(const log_args& args);
        typedef std::vector<std::unique_ptr<vertex>> vertex_list;

        template <typename TObjective>
        basic_simplex(TObjective&& objfunc, const options& opts)
            : _n(opts.initial_vertex.size()), _options(opts)
        {
            if (_n == 0)
                throw basic_error<char>("the simplex needs at least one parameter");
            _vertices.reserve(_n + 1);
            for (std::size_t i = 0; i <= _n; ++i)
                _vertices.push_back(std::make_unique<vertex>(_options, i));
            for (auto& v : _vertices)
                v->value = objfunc(static_cast<const std::vector<T>&>(v->point));
            _sort();
            _centroid.resize(_n);
            _xr.resize(_n);
            _xoc.resize(_n);
            _xic.resize(_n);
            _xe.resize(_n);
        }

        basic_simplex(const basic_simplex&) = delete;
        basic_simplex& operator=(const basic_simplex&) = delete;

        /// Refuses a model with more parameters than the simplex may hold
        /// (its memory grows with the square of the count), before anything
        /// of that size is built.
        static void check_parameter_count(std::size_t parameters)
        {
            if (parameters > tuning::simplex_max_parameters)
                throw basic_error<char>() << "invalid model: " << parameters
                                          << " parameters to fit, more than the simplex can hold ("
                                          << tuning::simplex_max_parameters << ")";
        }

        std::size_t get_size() const { return _n; }
        const options& get_options() const { return _options; }

        /// Sorted best first: element 0 is the result of the minimisation.
        const vertex_list& get_vertices() const { return _vertices; }

        /// One Nelder-Mead step; the vertices are sorted again afterwards.
        template <typename TObjective>
        typename operation::type iterate(TObjective&& objfunc)
        {
            const std::size_t n = _n;
            const T y0 = _vertices[0]->value;
            const T yn1 = _vertices[n - 1]->value;
            const T yn = _vertices[n]->value;
            const std::vector<T>& xn = _vertices[n]->point;

            std::fill(_centroid.begin(), _centroid.end(), T(0));
            for (std::size_t i = 0; i < n; ++i)
            {
                const std::vector<T>& p = _vertices[i]->point;
                for (std::size_t d = 0; d < n; ++d)
                    _centroid[d] += p[d];
            }
            const T scale = T(1) / static_cast<T>(n);
            for (std::size_t d = 0; d < n; ++d)
                _centroid[d] *= scale;

            for (std::size_t d = 0; d < n; ++d)
                _xr[d] = (_centroid[d] - xn[d]) * _options.rho + _centroid[d];
            const T yr = objfunc(static_cast<const std::vector<T>&>(_xr));

            if (yr >= y0 && yr < yn1)
                return _accept(_xr, yr, operation::reflection);

            if (yr < y0)
            {
                for (std::size_t d = 0; d < n; ++d)
                    _xe[d] = (_xr[d] - _centroid[d]) * _options.chi + _centroid[d];
                const T ye = objfunc(static_cast<const std::vector<T>&>(_xe));
                if (ye < yr)
                    return _accept(_xe, ye, operation::expansion);
                return _accept(_xr, yr, operation::reflection);
            }

            // Only a NaN reflection fails both this and the tests above.
            if (!(yr >= yn1))
                return _shrink(objfunc);

            if (yr < yn)
            {
                for (std::size_t d = 0; d < n; ++d)
                    _xoc[d] = (_xr[d] - _centroid[d]) * _options.gamma + _centroid[d];
                const T yoc = objfunc(static_cast<const std::vector<T>&>(_xoc));
                if (yoc <= yr)
                    return _accept(_xoc, yoc, operation::outside_contraction);
                return _shrink(objfunc);
            }

            for (std::size_t d = 0; d < n; ++d)
                _xic[d] = _centroid[d] - (_centroid[d] - xn[d]) * _options.gamma;
            const T yic = objfunc(static_cast<const std::vector<T>&>(_xic));
            if (yic < yn)
                return _accept(_xic, yic, operation::inside_contraction);
            return _shrink(objfunc);
        }

        /// Iterates until a limit holds. max_iterations at its largest value and
        /// NaN for max_seconds or epsilon mean no limit; without any limit the
        /// run never ends by itself.
        template <typename TObjective>
        typename exit_condition::type run(TObjective&& objfunc, std::size_t max_iterations, double max_seconds,
                                          double epsilon, log_function logfunc, void* arg)
        {
            const auto start = std::chrono::steady_clock::now();
            T m_prev = get_measure();
            if (max_iterations == 0)
                return exit_condition::iterations;
            const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
            for (std::size_t i = 0;;)
            {
                if (!std::isnan(max_seconds) && _seconds_since(start) >= max_seconds)
                    return exit_condition::timeout;
                iterate(objfunc);
                ++i;
                if (logfunc != nullptr)
                {
                    const log_args args = {i, _seconds_since(start), this, arg};
                    logfunc(args);
                }
                const T m = get_measure();
                if (!std::isnan(epsilon) && epsilon >= std::fabs(m_prev - m))
                    return exit_condition::delta;
                if (i >= max_iterations && max_iterations != unlimited)
                    return exit_condition::iterations;
                m_prev = m;
            }
        }

        /// The mean of the usable values divided once more by their count.
        /// Refused points (the largest finite value), infinities and NaNs are
        /// left out, so a run through invalid regions does not look converged
        /// merely because its worst values stay pinned.
        T get_measure() const
        {
            const T worst = std::numeric_limits<T>::max();
            T sum = T(0);
            int k = 0;
            for (const auto& v : _vertices)
            {
                if (v->value < worst)
                {
                    sum += v->value;
                    ++k;
                }
            }
            if (k == 0)
                return T(0);
            return (sum / k) / k;
        }

        /// The value order: strict, and false whenever a NaN takes part.
        static bool _is_less(const std::unique_ptr<vertex>& a, const std::unique_ptr<vertex>& b)
        {
            return a->value < b->value;
        }

        /// The order the vertices are sorted by: the value order, except that a
        /// NaN sorts after every number. Without NaNs both agree on every pair,
        /// so std::sort makes the same moves with either; with NaNs the plain
        /// value order is no strict weak ordering, and std::sort may then read
        /// outside the list (it does for more than 16 vertices).
        static bool _sorts_before(const std::unique_ptr<vertex>& a, const std::unique_ptr<vertex>& b)
        {
            return _is_less(a, b) || (std::isnan(b->value) && !std::isnan(a->value));
        }

        /// Overwrites the worst vertex with point and re-sorts.
        typename operation::type _accept(const std::vector<T>& point, T value, typename operation::type op)
        {
            vertex& worst = *_vertices[_n];
            std::copy(point.begin(), point.end(), worst.point.begin());
            worst.value = value;
            _sort();
            return op;
        }

    private:
        template <typename TObjective>
        typename operation::type _shrink(TObjective&& objfunc)
        {
            const std::vector<T>& x0 = _vertices[0]->point;
            for (std::size_t i = 1; i <= _n; ++i)
            {
                std::vector<T>& p = _vertices[i]->point;
                for (std::size_t d = 0; d < _n; ++d)
                    p[d] = (p[d] - x0[d]) * _options.sigma + x0[d];
                _vertices[i]->value = objfunc(static_cast<const std::vector<T>&>(p));
            }
            _sort();
            return operation::shrink;
        }

        void _sort()
        {
            std::sort(_vertices.begin(), _vertices.end(), &basic_simplex::_sorts_before);
        }

        static double _seconds_since(std::chrono::steady_clock::time_point start)
        {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now() - start);
            return static_cast<double>(ns.count()) / 1e9;
        }

        std::size_t _n;
        options _options;
        vertex_list _vertices;
        std::vector<T> _centroid;
        std::vector<T> _xr;
        std::vector<T> _xoc;
        std::vector<T> _xic;
        std::vector<T> _xe;
    };
}

#endif
