#ifndef TARN_TESTS_SIM_SIMULATOR_HPP
#define TARN_TESTS_SIM_SIMULATOR_HPP

// The tests' view of the data simulator (bench/simulation.hpp, shared with
// the simulator program): its model with clearly separated components, and
// the comparison of a fitted Q with the true one.
//
//     #include "sim/simulator.hpp"
//     tarn::test::basic_simulator<double>::options opts;   // defaults in bench/simulation.hpp
//     opts.individuals = 60; opts.markers = 400; opts.components = 3;
//     auto data = tarn::test::basic_simulator<double>::create(opts);
//     dir.write("g.dgm", data.dgm_text());      // or data.lgm_text()
//     ... run a program, read its Q back into `fitted` ...
//     auto perm = tarn::test::basic_simulator<double>::match_components(data.q, fitted);
//     double err = tarn::test::basic_simulator<double>::max_q_difference(data.q, fitted, perm);

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "bench/simulation.hpp"
#include "tarn/matrix.hpp"

namespace tarn::test
{
    template <typename T>
    class basic_simulator
    {
    public:
        typedef bench::basic_simulation<T> simulation_type;
        typedef typename simulation_type::separated_options options;
        typedef typename simulation_type::data data;

        static data create(const options& opts) { return simulation_type::create(opts); }

        /// A uniform value on [0, 1), drawn as the simulator draws its own.
        static T uniform(std::mt19937_64& engine) { return static_cast<T>(bench::basic_rng::uniform(engine)); }

        /// The permutation perm (fitted column perm[k] is true column k) that
        /// minimises the largest cell difference between the two Q matrices,
        /// found by trying every permutation (K is small in tests).
        static std::vector<std::size_t> match_components(const basic_matrix<T>& truth,
                                                         const basic_matrix<T>& fitted)
        {
            const std::size_t K = truth.get_width();
            std::vector<std::size_t> perm(K);
            std::iota(perm.begin(), perm.end(), std::size_t(0));
            std::vector<std::size_t> best = perm;
            T best_error = std::numeric_limits<T>::infinity();
            do
            {
                const T e = max_q_difference(truth, fitted, perm);
                if (e < best_error)
                {
                    best_error = e;
                    best = perm;
                }
            } while (std::next_permutation(perm.begin(), perm.end()));
            return best;
        }

        /// The largest |truth(i, k) - fitted(i, perm[k])| over all cells.
        static T max_q_difference(const basic_matrix<T>& truth, const basic_matrix<T>& fitted,
                                  const std::vector<std::size_t>& perm)
        {
            T worst = 0;
            for (std::size_t i = 0; i < truth.get_height(); ++i)
                for (std::size_t k = 0; k < truth.get_width(); ++k)
                    worst = std::max(worst, std::abs(truth(i, k) - fitted(i, perm[k])));
            return worst;
        }

        /// The mean of |truth(i, k) - fitted(i, perm[k])| over all cells.
        static T mean_q_difference(const basic_matrix<T>& truth, const basic_matrix<T>& fitted,
                                   const std::vector<std::size_t>& perm)
        {
            T sum = 0;
            for (std::size_t i = 0; i < truth.get_height(); ++i)
                for (std::size_t k = 0; k < truth.get_width(); ++k)
                    sum += std::abs(truth(i, k) - fitted(i, perm[k]));
            return sum / static_cast<T>(truth.get_length());
        }
    };
}

#endif
