#ifndef TARN_TESTS_SIM_SIMULATOR_HPP
#define TARN_TESTS_SIM_SIMULATOR_HPP

// Simulated genotype data with a known admixture matrix Q and frequency
// matrix F, for end-to-end tests of the Q/F programs. Header-only so that any
// test can include it:
//
//     #include "sim/simulator.hpp"
//     tarn::test::basic_simulator<double>::options opts;   // defaults below
//     opts.individuals = 60; opts.markers = 400; opts.components = 3;
//     auto data = tarn::test::basic_simulator<double>::create(opts);
//     dir.write("g.dgm", data.dgm_text());      // or data.lgm_text()
//     ... run a program, read its Q back into `fitted` ...
//     auto perm = tarn::test::basic_simulator<double>::match_components(data.q, fitted);
//     double err = tarn::test::basic_simulator<double>::max_q_difference(data.q, fitted, perm);
//
// The draws come from std::mt19937_64 turned into numbers by hand (53-bit
// uniforms, inverse-CDF Bernoulli draws), never through the standard
// distributions, whose output may differ between library builds: the same
// options give the same data everywhere.
//
// Q is "clearly separated": individual i belongs mainly to component
// i mod K with a share drawn from [dominant_min, dominant_max]; the rest of
// its row is split over the other components by normalised uniform weights.
// F cells are uniform on [f_min, f_max]. Each genotype is the number of
// copies of the F allele among two independent draws with probability
// (Q F)_ij, the model's Hardy-Weinberg assumption; a fraction missing_rate of
// cells is set to the missing code '3'.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"

namespace tarn::test
{
    template <typename T>
    class basic_simulator
    {
    public:
        struct options
        {
            std::size_t individuals = 60;
            std::size_t markers = 400;
            std::size_t components = 3;
            std::uint64_t seed = 20261217;
            T dominant_min = 0.75;
            T dominant_max = 0.95;
            T f_min = 0.05;
            T f_max = 0.95;
            T missing_rate = 0.0;
        };

        struct data
        {
            basic_matrix<T> q;    ///< I x K, rows sum to 1
            basic_matrix<T> f;    ///< K x J, cells in [f_min, f_max]
            basic_matrix<char> g; ///< I x J, '0', '1', '2' or '3' (missing)

            /// G in the .dgm text format.
            std::string dgm_text() const { return g.str(); }

            /// G as a .lgm text: three blocks (no copy, one copy, two copies
            /// of the F allele), the observed genotype with likelihood 1 -
            /// error and the two others with error / 2 each; a missing cell
            /// gets 1 for all three, so it carries no information.
            std::string lgm_text(T error = 0.0) const
            {
                std::ostringstream out;
                out.precision(17);
                for (int code = 0; code < 3; ++code)
                {
                    if (code > 0)
                        out << '\n';
                    out << g.get_height() << ' ' << g.get_width() << '\n';
                    for (std::size_t i = 0; i < g.get_height(); ++i)
                    {
                        for (std::size_t j = 0; j < g.get_width(); ++j)
                        {
                            const char c = g(i, j);
                            T value = 1;
                            if (c >= '0' && c <= '2')
                                value = (c - '0' == code) ? T(1) - error : error / 2;
                            out << (j == 0 ? "" : "\t") << value;
                        }
                        out << '\n';
                    }
                }
                return out.str();
            }

            /// Q or F in the matrix text format, at full precision.
            static std::string matrix_text(const basic_matrix<T>& m)
            {
                std::ostringstream out;
                out.precision(17);
                m.write(out);
                return out.str();
            }
        };

        static data create(const options& opts)
        {
            std::mt19937_64 engine(opts.seed);
            const std::size_t I = opts.individuals;
            const std::size_t J = opts.markers;
            const std::size_t K = opts.components;
            data d;

            d.q = basic_matrix<T>(I, K);
            for (std::size_t i = 0; i < I; ++i)
            {
                if (K == 1)
                {
                    d.q(i, 0) = 1;
                    continue;
                }
                const std::size_t main = i % K;
                const T share = opts.dominant_min + (opts.dominant_max - opts.dominant_min) * uniform(engine);
                T rest = 0;
                for (std::size_t k = 0; k < K; ++k)
                    if (k != main)
                        rest += (d.q(i, k) = uniform(engine) + T(0.01));
                for (std::size_t k = 0; k < K; ++k)
                    d.q(i, k) = (k == main) ? share : d.q(i, k) / rest * (T(1) - share);
            }

            d.f = basic_matrix<T>(K, J);
            for (std::size_t k = 0; k < K; ++k)
                for (std::size_t j = 0; j < J; ++j)
                    d.f(k, j) = opts.f_min + (opts.f_max - opts.f_min) * uniform(engine);

            d.g = basic_matrix<char>(I, J);
            for (std::size_t i = 0; i < I; ++i)
            {
                for (std::size_t j = 0; j < J; ++j)
                {
                    T p = 0;
                    for (std::size_t k = 0; k < K; ++k)
                        p += d.q(i, k) * d.f(k, j);
                    const int copies = (uniform(engine) < p) + (uniform(engine) < p);
                    const bool missing = uniform(engine) < opts.missing_rate;
                    d.g(i, j) = missing ? '3' : static_cast<char>('0' + copies);
                }
            }
            return d;
        }

        /// A uniform value on [0, 1) from the top 53 bits of one engine step.
        static T uniform(std::mt19937_64& engine)
        {
            return static_cast<T>(engine() >> 11) * static_cast<T>(1.0 / 9007199254740992.0);
        }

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
