#ifndef QF_RANDOMIZER_HPP
#define QF_RANDOMIZER_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "tarn/cell_bounds.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// The one random engine of a run and the draws of the initial Q and F.
    ///
    /// Any faithful build must draw the same start from the same seed, so the
    /// engine and the distributions are the standard library's own, and each
    /// distribution is one object for the whole run: the normal one keeps its
    /// spare value from one draw (and one column) to the next. They belong to
    /// the randomizer, not to the process, so that two runs in one process
    /// (or on two threads) each draw the start their seed gives.
    template <typename T>
    class basic_randomizer
    {
    public:
        typedef std::linear_congruential_engine<std::uint64_t, 16807, 0, 2147483647> engine_type;

        /// The draws of F stay inside these bounds whatever --f-epsilon says.
        static constexpr T f_lower = basic_cell_bounds<T>::lower;
        static constexpr T f_upper = basic_cell_bounds<T>::upper;

        /// A grouped Q row is drawn until its sum is this close to 1.
        static constexpr T grouped_tolerance = T(1.0e-6);

        engine_type engine;
        std::uniform_real_distribution<T> distribution{T(0), T(1)};
        std::normal_distribution<T> dist{T(0), T(0.1)};
        std::uniform_int_distribution<std::size_t> component;

        /// The engine's own seeding: state = seed mod 2147483647, or 1 for 0.
        /// A spare normal value from before is dropped, so a seed alone
        /// decides what follows.
        void seed(std::uint32_t value)
        {
            engine.seed(value);
            distribution.reset();
            dist.reset();
            component.reset();
        }

        /// The engine's state after seed(value): value mod 2147483647, or 1
        /// where that is 0. Seeds of one state draw one start: 0 and 1, and
        /// s and s + 2147483647.
        static std::uint64_t start_state(std::uint32_t value)
        {
            const std::uint64_t state = std::uint64_t(value) % engine_type::modulus;
            return state == 0 ? 1 : state;
        }

        /// count seeds from first upwards whose starts all differ (seeds of
        /// a state already taken are passed over); fewer when they would
        /// pass the largest seed.
        static std::vector<std::uint32_t> distinct_seeds(std::uint32_t first, std::size_t count)
        {
            std::vector<std::uint32_t> seeds;
            std::set<std::uint64_t> states;
            for (std::uint64_t seed = first; seeds.size() < count && seed <= 0xFFFFFFFFull; ++seed)
                if (states.insert(start_state(static_cast<std::uint32_t>(seed))).second)
                    seeds.push_back(static_cast<std::uint32_t>(seed));
            return seeds;
        }

        /// Rows of uniform draws, each scaled to sum to 1.
        basic_matrix<T> randomize_q(std::size_t height, std::size_t k_size)
        {
            basic_matrix<T> q(height, k_size);
            q.fill(T(0));
            for (std::size_t i = 0; i < height; ++i)
            {
                T sum = T(0);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    const T u = distribution(engine);
                    q(i, k) = u;
                    sum += u;
                }
                const T scale = T(1) / sum;
                for (std::size_t k = 0; k < k_size; ++k)
                    q(i, k) *= scale;
            }
            return q;
        }

        /// Every column drawn around its marker's mean frequency mu [J x 1].
        basic_matrix<T> randomize_f(std::size_t k_size, const basic_matrix<T>& mu)
        {
            return randomize_f_columns(k_size, mu, nullptr, 0, mu.get_height());
        }

        /// As above, but the leading rows are copied from fin_force [R x J], R < K.
        basic_matrix<T> randomize_f(std::size_t k_size, const basic_matrix<T>& mu, const basic_matrix<T>& fin_force)
        {
            return randomize_f_columns(k_size, mu, &fin_force, 0, mu.get_height());
        }

        /// Columns [begin, end) of what randomize_f draws from the whole mu:
        /// the draws of the columns before them are made and dropped, so the
        /// kept ones are the same numbers whoever keeps them. fin_force, when
        /// given, holds the leading rows of the kept columns only.
        basic_matrix<T> randomize_f_columns(std::size_t k_size, const basic_matrix<T>& mu,
                                            const basic_matrix<T>* fin_force, std::size_t begin, std::size_t end)
        {
            const std::size_t given = fin_force == nullptr ? 0 : fin_force->get_height();
            basic_matrix<T> f(k_size, end - begin);
            for (std::size_t j = 0; j < end; ++j)
            {
                for (std::size_t k = given; k < k_size; ++k)
                {
                    const T x = _draw_frequency(mu[j]);
                    if (j >= begin)
                        f(k, j - begin) = x;
                }
                if (j >= begin)
                    for (std::size_t k = 0; k < given; ++k)
                        f(k, j - begin) = (*fin_force)(k, j - begin);
            }
            return f;
        }

        /// Every row starts at its population's minimums and moves one random
        /// component at a time towards a sum of 1 without leaving the bounds.
        /// The grouping's checks (minimums summing to at most 1, maximums to at
        /// least 1) are what makes each row's loop end.
        basic_matrix<T> randomize_grouped_q(const basic_forced_grouping<T>& grouping)
        {
            const std::size_t height = grouping.get_n();
            const std::size_t k_size = grouping.get_k();
            basic_matrix<T> q(height, k_size);
            for (std::size_t i = 0; i < height; ++i)
                for (std::size_t k = 0; k < k_size; ++k)
                    q(i, k) = grouping.get_minimum(i, k);

            typedef typename std::uniform_int_distribution<std::size_t>::param_type range_type;
            const range_type range(0, k_size - 1);
            for (std::size_t i = 0; i < height; ++i)
            {
                for (;;)
                {
                    T sum = T(0);
                    for (std::size_t k = 0; k < k_size; ++k)
                        sum += q(i, k);
                    if (std::fabs(T(1) - sum) < grouped_tolerance)
                        break;
                    const std::size_t k = component(engine, range);
                    T& cell = q(i, k);
                    if (sum > T(1))
                    {
                        const T reduced = cell - (sum - T(1));
                        const T minimum = grouping.get_minimum(i, k);
                        const T lower = reduced > minimum ? reduced : minimum;
                        cell = _draw_between(lower, cell);
                    }
                    else
                    {
                        const T increased = cell + (T(1) - sum);
                        const T maximum = grouping.get_maximum(i, k);
                        const T upper = maximum < increased ? maximum : increased;
                        cell = _draw_between(cell, upper);
                    }
                }
            }
            return q;
        }

    private:
        T _draw_frequency(T mean)
        {
            typedef typename std::normal_distribution<T>::param_type param_type;
            const T x = dist(engine, param_type(mean, T(0.1)));
            if (!(x > f_lower))
                return f_lower;
            return x < f_upper ? x : f_upper;
        }

        /// a + u (b - a) with u the canonical value on [0, 1).
        T _draw_between(T a, T b)
        {
            const T u = std::generate_canonical<T, std::numeric_limits<T>::digits>(engine);
            return a + u * (b - a);
        }
    };

    using randomizer = basic_randomizer<double>;
}

#endif
