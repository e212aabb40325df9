#ifndef TARN_POPGEN_F_STATISTICS_HPP
#define TARN_POPGEN_F_STATISTICS_HPP

#include <cstddef>
#include <vector>

#include "popgen/block_jackknife.hpp"
#include "popgen/genome_blocks.hpp"
#include "popgen/population_frequencies.hpp"

namespace tarn
{
    /// f-statistics of populations, averaged over markers, with block
    /// jackknife errors.
    ///
    /// At a marker where population X has n individuals with a call, its
    /// sample frequency x is the mean of 2n alleles, and x^2 overestimates
    /// the squared population frequency by its sampling variance; the
    /// estimators remove that per marker, assuming the alleles were sampled
    /// independently (Hardy-Weinberg within the population):
    ///
    ///   f2(A, B)     = (a - b)^2 - a(1 - a) / (2 n_a - 1) - b(1 - b) / (2 n_b - 1)
    ///   f3(C; A, B)  = (c - a)(c - b) - c(1 - c) / (2 n_c - 1)
    ///   f4(A, B; C, D) = (a - b)(c - d)            (distinct populations: no bias)
    ///   D(A, B; C, D) = sum (a - b)(c - d) / sum (a + b - 2ab)(c + d - 2cd)
    ///
    /// x(1 - x) 2n / (2n - 1) is the unbiased estimate of the heterozygosity,
    /// and x(1 - x) / (2n - 1) is that over 2n, the variance of x. Each
    /// f-statistic is the mean of its terms over the markers where it is
    /// defined: a population whose term is corrected needs at least 2
    /// individuals with a call there (A and B for f2, C for f3), every other
    /// at least 1. The mean is a ratio (the terms' sum over the number of
    /// markers), as D is, so both get the ratio jackknife's errors.
    template <typename T>
    class basic_f_statistics
    {
    public:
        typedef basic_population_frequencies<T> frequencies_type;
        typedef basic_block_jackknife<T> jackknife_type;

        /// Individuals with a call a corrected population needs at a marker.
        static constexpr std::size_t min_corrected = 2;

        /// An f3 below 0 by more than this many standard errors is evidence
        /// that its target is admixed (drift alone keeps f3 positive). A
        /// positive f3 says nothing: the target's own drift after the
        /// admixture can outweigh the negative part.
        static constexpr T admixture_z = T(-3);

        static bool shows_admixture(const typename basic_block_jackknife<T>::estimate& f3)
        {
            return f3.value < T(0) && f3.z < admixture_z;
        }

        /// A statistic of up to four populations, by index: f2 uses p[0],
        /// p[1]; f3 (target p[0]; p[1], p[2]); f4 and D (p[0], p[1]; p[2],
        /// p[3]).
        struct populations
        {
            std::size_t p[4];
        };

        struct result
        {
            typename jackknife_type::estimate estimate;
            /// The markers where the statistic is defined.
            std::size_t markers;
        };

        /// f2's term at marker j; false where it is not defined.
        static bool f2_term(const frequencies_type& f, std::size_t a, std::size_t b, std::size_t j, T& term)
        {
            if (!_has(f, a, j, min_corrected) || !_has(f, b, j, min_corrected))
                return false;
            const T x = f.get_frequency(a, j);
            const T y = f.get_frequency(b, j);
            term = (x - y) * (x - y) - sampling_variance(f, a, j) - sampling_variance(f, b, j);
            return true;
        }

        static bool f3_term(const frequencies_type& f, std::size_t c, std::size_t a, std::size_t b, std::size_t j,
                            T& term)
        {
            if (!_has(f, c, j, min_corrected) || !_has(f, a, j, 1) || !_has(f, b, j, 1))
                return false;
            const T z = f.get_frequency(c, j);
            term = (z - f.get_frequency(a, j)) * (z - f.get_frequency(b, j)) - sampling_variance(f, c, j);
            return true;
        }

        static bool f4_term(const frequencies_type& f, const populations& q, std::size_t j, T& term)
        {
            if (!_has_all(f, q, j))
                return false;
            term = (f.get_frequency(q.p[0], j) - f.get_frequency(q.p[1], j)) *
                   (f.get_frequency(q.p[2], j) - f.get_frequency(q.p[3], j));
            return true;
        }

        /// D's numerator and denominator at marker j.
        static bool d_terms(const frequencies_type& f, const populations& q, std::size_t j, T& numerator,
                            T& denominator)
        {
            if (!f4_term(f, q, j, numerator))
                return false;
            const T a = f.get_frequency(q.p[0], j);
            const T b = f.get_frequency(q.p[1], j);
            const T c = f.get_frequency(q.p[2], j);
            const T d = f.get_frequency(q.p[3], j);
            denominator = (a + b - T(2) * a * b) * (c + d - T(2) * c * d);
            return true;
        }

        static std::vector<result> f2(const frequencies_type& f, const basic_genome_blocks<char>& blocks,
                                      const std::vector<populations>& list)
        {
            return _mean(blocks, list, [&f](const populations& s, std::size_t j, T& term) {
                return f2_term(f, s.p[0], s.p[1], j, term);
            });
        }

        static std::vector<result> f3(const frequencies_type& f, const basic_genome_blocks<char>& blocks,
                                      const std::vector<populations>& list)
        {
            return _mean(blocks, list, [&f](const populations& s, std::size_t j, T& term) {
                return f3_term(f, s.p[0], s.p[1], s.p[2], j, term);
            });
        }

        static std::vector<result> f4(const frequencies_type& f, const basic_genome_blocks<char>& blocks,
                                      const std::vector<populations>& list)
        {
            return _mean(blocks, list,
                         [&f](const populations& s, std::size_t j, T& term) { return f4_term(f, s, j, term); });
        }

        static std::vector<result> d(const frequencies_type& f, const basic_genome_blocks<char>& blocks,
                                     const std::vector<populations>& list)
        {
            return _ratio(blocks, list, [&f](const populations& s, std::size_t j, T& numerator, T& denominator) {
                return d_terms(f, s, j, numerator, denominator);
            });
        }

        /// Every pair (a < b) of n populations.
        static std::vector<populations> all_pairs(std::size_t n)
        {
            std::vector<populations> list;
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b)
                    list.push_back({{a, b, 0, 0}});
            return list;
        }

        /// Every target c with every pair (a < b) of the others, by target.
        static std::vector<populations> all_triples(std::size_t n)
        {
            std::vector<populations> list;
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t a = 0; a < n; ++a)
                    for (std::size_t b = a + 1; b < n; ++b)
                        if (a != c && b != c)
                            list.push_back({{c, a, b, 0}});
            return list;
        }

        /// The three ways to pair every four populations w < x < y < z:
        /// (w, x; y, z), (w, y; x, z), (w, z; x, y). Any other quartet of the
        /// four is one of these up to its sign.
        static std::vector<populations> all_quartets(std::size_t n)
        {
            std::vector<populations> list;
            for (std::size_t w = 0; w < n; ++w)
                for (std::size_t x = w + 1; x < n; ++x)
                    for (std::size_t y = x + 1; y < n; ++y)
                        for (std::size_t z = y + 1; z < n; ++z)
                        {
                            list.push_back({{w, x, y, z}});
                            list.push_back({{w, y, x, z}});
                            list.push_back({{w, z, x, y}});
                        }
            return list;
        }

        /// x(1 - x) / (2n - 1): the variance of population p's sample
        /// frequency, estimated without bias.
        static T sampling_variance(const frequencies_type& f, std::size_t p, std::size_t j)
        {
            const T x = f.get_frequency(p, j);
            return x * (T(1) - x) / (T(2) * static_cast<T>(f.get_count(p, j)) - T(1));
        }

    private:
        static bool _has(const frequencies_type& f, std::size_t p, std::size_t j, std::size_t needed)
        {
            return f.get_count(p, j) >= needed;
        }

        static bool _has_all(const frequencies_type& f, const populations& q, std::size_t j)
        {
            return _has(f, q.p[0], j, 1) && _has(f, q.p[1], j, 1) && _has(f, q.p[2], j, 1) && _has(f, q.p[3], j, 1);
        }

        /// The mean of term over the markers where it is defined.
        template <typename TTerm>
        static std::vector<result> _mean(const basic_genome_blocks<char>& blocks,
                                         const std::vector<populations>& list, TTerm&& term)
        {
            return _ratio(blocks, list, [&term](const populations& s, std::size_t j, T& numerator, T& denominator) {
                denominator = T(1);
                return term(s, j, numerator);
            });
        }

        /// Sums terms(s, j, numerator, denominator) per block, in marker
        /// order, for each statistic s of list.
        template <typename TTerms>
        static std::vector<result> _ratio(const basic_genome_blocks<char>& blocks, const std::vector<populations>& list,
                                          TTerms&& terms)
        {
            const std::size_t count = blocks.get_count();
            std::vector<T> numerators(count);
            std::vector<T> denominators(count);
            std::vector<std::size_t> markers(count);
            std::vector<result> out(list.size());
            for (std::size_t s = 0; s < list.size(); ++s)
            {
                std::size_t used = 0;
                for (std::size_t b = 0; b < count; ++b)
                {
                    T numerator = T(0);
                    T denominator = T(0);
                    std::size_t in_block = 0;
                    for (std::size_t j = blocks.get_begin(b); j < blocks.get_end(b); ++j)
                    {
                        T x;
                        T y;
                        if (!terms(list[s], j, x, y))
                            continue;
                        numerator += x;
                        denominator += y;
                        ++in_block;
                    }
                    numerators[b] = numerator;
                    denominators[b] = denominator;
                    markers[b] = in_block;
                    used += in_block;
                }
                out[s] = {jackknife_type::estimate_one(numerators.data(), denominators.data(), markers.data(), count),
                          used};
            }
            return out;
        }
    };

    using f_statistics = basic_f_statistics<double>;
}

#endif
