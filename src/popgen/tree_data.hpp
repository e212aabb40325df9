#ifndef TARN_POPGEN_TREE_DATA_HPP
#define TARN_POPGEN_TREE_DATA_HPP

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/moments.hpp"
#include "popgen/f_statistics.hpp"
#include "popgen/population_frequencies.hpp"

namespace tarn
{
    /// What a tree or graph fit needs of the data: the populations' names,
    /// the per-block sums of x_j x_j' / c_j (x_j the frequencies relative to
    /// population 0, c_j = mu_j (1 - mu_j)), the fixed sampling-noise matrix N
    /// and the constant of the log-likelihood, so that the fits never pass
    /// over the markers again.
    ///
    /// Sampling noise: a population's frequency is a mean of 2 n sampled
    /// alleles, off its population's by a variance p (1 - p) / (2 n) at the
    /// marker, estimated without bias by h = p^ (1 - p^) / (2 n - 1). In the
    /// units of the model (per c_j) population p's noise is the mean over
    /// markers of h_pj / c_j; relative to population 0, N = diag(noise of
    /// 1 .. K-1) + noise of 0 everywhere. Components of a fit have no sample
    /// of their own, and no noise.
    template <typename T>
    class basic_tree_data
    {
    public:
        std::vector<std::string> names;
        basic_moments<T> moments;
        basic_matrix<T> noise;
        /// sum_j rk ln(2 pi c_j): the objective's part that no model moves.
        T constant = T(0);
        /// rf [K-1 x J] and mu [J x 1] of the markers used, and the first
        /// population's frequencies there (rf is relative to them).
        basic_matrix<T> rf;
        basic_matrix<T> mu;
        /// The markers used, by index in the input, and the blocks' first
        /// markers among them (then J).
        std::vector<std::size_t> used;
        std::vector<std::size_t> begins;
        std::vector<T> frequencies0;

        std::size_t get_populations() const { return names.size(); }
        std::size_t get_markers() const { return rf.get_width(); }

        /// S of all markers but block b's (b == blocks: all), full.
        basic_matrix<T> s(std::size_t b) const
        {
            basic_matrix<T> out;
            moments.leave_out(b, out);
            return out;
        }

        /// From frequencies [K x J] (row p population p), mu [J x 1], the
        /// per-marker noise terms [K x J] (empty: none) and the input's
        /// blocks (begins, J at the end). A marker is used where mu is
        /// strictly between 0 and 1 and every population has a frequency.
        static basic_tree_data make(std::vector<std::string> names, const basic_matrix<T>& frequencies,
                                    const basic_matrix<T>& mu, const basic_matrix<T>& noise_terms,
                                    const std::vector<std::size_t>& input_begins)
        {
            const std::size_t k = frequencies.get_height();
            const std::size_t width = frequencies.get_width();
            if (k < 3)
                throw basic_error<char>() << "a tree needs at least 3 populations, not " << k;
            std::vector<std::size_t> used;
            std::vector<std::size_t> begins;
            std::size_t block = 0;
            for (std::size_t j = 0; j < width; ++j)
            {
                while (block + 1 < input_begins.size() && input_begins[block] <= j)
                {
                    if (begins.empty() || begins.back() != used.size())
                        begins.push_back(used.size());
                    ++block;
                }
                bool good = mu[j] > T(0) && mu[j] < T(1);
                for (std::size_t p = 0; p < k && good; ++p)
                    good = std::isfinite(frequencies(p, j));
                if (good)
                    used.push_back(j);
            }
            if (!begins.empty() && begins.back() == used.size())
                begins.pop_back();
            begins.push_back(used.size());
            if (used.size() < 2)
                throw basic_error<char>() << "only " << used.size()
                                          << " markers are polymorphic and called in every population: too few to "
                                             "fit a tree";

            const std::size_t j_size = used.size();
            basic_matrix<T> rf(k - 1, j_size);
            basic_matrix<T> kept_mu(j_size, 1);
            std::vector<T> noise_of(k, T(0));
            std::vector<T> first(j_size);
            T constant = T(0);
            const T two_pi = T(6.283185307179586);
            for (std::size_t n = 0; n < j_size; ++n)
            {
                const std::size_t j = used[n];
                const T c = (T(1) - mu[j]) * mu[j];
                kept_mu[n] = mu[j];
                first[n] = frequencies(0, j);
                for (std::size_t p = 1; p < k; ++p)
                    rf(p - 1, n) = frequencies(p, j) - frequencies(0, j);
                if (!noise_terms.is_empty())
                    for (std::size_t p = 0; p < k; ++p)
                        noise_of[p] += noise_terms(p, j) / c;
                constant += std::log(two_pi * c) * static_cast<T>(k - 1);
            }
            basic_matrix<T> noise(k - 1, k - 1);
            for (std::size_t i = 0; i + 1 < k; ++i)
                for (std::size_t m = 0; m + 1 < k; ++m)
                    noise(i, m) = (noise_of[0] + (i == m ? noise_of[i + 1] : T(0))) / static_cast<T>(j_size);
            basic_moments<T> moments(rf, kept_mu, begins);
            return basic_tree_data{std::move(names), std::move(moments), std::move(noise), constant,
                                   std::move(rf), std::move(kept_mu), std::move(used), std::move(begins),
                                   std::move(first)};
        }

        /// The per-marker sampling noise h = p^ (1 - p^) / (2 n - 1) of
        /// every population's frequency ([K x J]; NaN where n = 0).
        static basic_matrix<T> sampling_noise(const basic_population_frequencies<T>& populations)
        {
            const std::size_t k = populations.get_population_count();
            const std::size_t width = populations.get_marker_count();
            basic_matrix<T> out(k, width);
            for (std::size_t p = 0; p < k; ++p)
                for (std::size_t j = 0; j < width; ++j)
                    out(p, j) = basic_f_statistics<T>::sampling_variance(populations, p, j);
            return out;
        }

        /// The log-likelihood of a fit whose objective (1/2 J (ln det V +
        /// tr(V^-1 S))) is f: the number the covariance fit prints for the
        /// same C.
        T log_likelihood(T f) const { return -(f + T(0.5) * constant); }
    };
}

#endif
