#ifndef TARN_POPGEN_POPULATION_FREQUENCIES_HPP
#define TARN_POPGEN_POPULATION_FREQUENCIES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// Allele frequencies of labelled populations, the data of the population
    /// trees and of the f-statistics.
    ///
    /// Populations are the distinct labels, sorted in byte order (so "CEU"
    /// comes before "ceu", and "10" before "9"); a label that is empty or "-"
    /// puts its individual in no population. For population p and marker j
    /// the class keeps the frequency of the counted allele (the one the
    /// genotype matrix counts copies of: PLINK's A1) among p's non-missing
    /// calls, and the number n(p, j) of p's individuals with a call there:
    /// the frequency is a mean of 2 n(p, j) sampled alleles, which is what the
    /// finite-sample corrections need. Where n(p, j) is 0 the frequency is
    /// NaN, so that a use that forgets the count shows.
    ///
    /// mu_j is the counted allele's frequency among every individual's calls,
    /// labelled or not; it is 0 or 1 at a marker that is monomorphic among
    /// the calls.
    ///
    /// Likelihood inputs are called first: an individual's genotype at a
    /// marker is the one with the strictly largest likelihood, and the call is
    /// missing where two or three genotypes share the largest (which includes
    /// the uninformative 1, 1, 1). The corrections then treat the calls as
    /// hard calls, which is as good as the calls are.
    template <typename T>
    class basic_population_frequencies
    {
    public:
        typedef std::uint32_t count_type;

        /// The label that puts an individual in no population (as does an
        /// empty one).
        static constexpr const char* no_population = "-";

        /// Returned by find for a name that is no population.
        static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

        basic_population_frequencies() = default;

        /// labels has one entry per row of g; chromosomes and positions one
        /// per column (kept as they are: "." where unknown). Throws when the
        /// sizes disagree or no individual has a population.
        basic_population_frequencies(const basic_genotype_matrix<T>& g, const std::vector<std::string>& labels,
                                     std::vector<std::string> chromosomes, std::vector<std::string> positions)
            : _chromosomes(std::move(chromosomes))
            , _positions(std::move(positions))
        {
            const std::size_t height = g.get_height();
            const std::size_t width = g.get_width();
            if (labels.size() != height)
                throw basic_error<char>() << "the labels name " << labels.size() << " individuals, but the genotypes have "
                                          << height;
            if (_chromosomes.size() != width || _positions.size() != width)
                throw basic_error<char>() << "the marker places name " << _chromosomes.size()
                                          << " markers, but the genotypes have " << width;
            _group(labels);
            if (_names.empty())
                throw basic_error<char>() << "no individual has a population label";
            _frequencies.resize(_names.size(), width);
            _counts.assign(_names.size() * width, 0);
            _mu.resize(width, 1);
            if (const auto* dgm = g.as_dgm())
                _count_calls(*dgm);
            else if (const auto* lgm = g.as_lgm())
                _count_likelihoods(*lgm);
            else
                throw basic_error<char>() << "population frequencies need hard calls or genotype likelihoods";
        }

        std::size_t get_population_count() const { return _names.size(); }
        std::size_t get_marker_count() const { return _mu.get_height(); }

        /// The populations' names, sorted in byte order.
        const std::vector<std::string>& get_names() const { return _names; }

        /// The index of the population called name, or npos.
        std::size_t find(const std::string& name) const
        {
            const auto it = std::lower_bound(_names.begin(), _names.end(), name);
            return it != _names.end() && *it == name ? static_cast<std::size_t>(it - _names.begin()) : npos;
        }

        /// The number of individuals labelled p.
        std::size_t get_size(std::size_t p) const { return _sizes[p]; }

        /// The number of individuals in no population.
        std::size_t get_unlabelled() const { return _unlabelled; }

        /// The population of individual i, or npos.
        std::size_t get_population_of(std::size_t i) const { return _population_of[i]; }

        /// Frequencies [P x J], row p for population p.
        const basic_matrix<T>& get_frequencies() const { return _frequencies; }

        T get_frequency(std::size_t p, std::size_t j) const { return _frequencies(p, j); }

        /// Population p's individuals with a call at marker j.
        count_type get_count(std::size_t p, std::size_t j) const { return _counts[p * get_marker_count() + j]; }

        /// The counts of population p, one per marker.
        const count_type* get_counts(std::size_t p) const { return _counts.data() + p * get_marker_count(); }

        /// mu [J x 1], from every individual's calls.
        const basic_matrix<T>& get_mu() const { return _mu; }

        const std::string& get_chromosome(std::size_t j) const { return _chromosomes[j]; }
        const std::string& get_position(std::size_t j) const { return _positions[j]; }
        const std::vector<std::string>& get_chromosomes() const { return _chromosomes; }
        const std::vector<std::string>& get_positions() const { return _positions; }

        /// Whether label puts its individual in no population.
        static bool is_unlabelled(const std::string& label) { return label.empty() || label == no_population; }

    private:
        void _group(const std::vector<std::string>& labels)
        {
            for (const std::string& label : labels)
                if (!is_unlabelled(label))
                    _names.push_back(label);
            std::sort(_names.begin(), _names.end());
            _names.erase(std::unique(_names.begin(), _names.end()), _names.end());
            _sizes.assign(_names.size(), 0);
            _population_of.resize(labels.size());
            for (std::size_t i = 0; i < labels.size(); ++i)
            {
                _population_of[i] = is_unlabelled(labels[i]) ? npos : find(labels[i]);
                if (_population_of[i] == npos)
                    ++_unlabelled;
                else
                    ++_sizes[_population_of[i]];
            }
        }

        /// Turns the per-population sums of copies and calls at marker j
        /// into frequencies.
        void _finish_marker(std::size_t j, const std::vector<count_type>& copies, count_type all_copies,
                            count_type all_calls)
        {
            const std::size_t width = get_marker_count();
            for (std::size_t p = 0; p < _names.size(); ++p)
            {
                const count_type n = _counts[p * width + j];
                _frequencies(p, j) = n == 0 ? std::numeric_limits<T>::quiet_NaN()
                                            : static_cast<T>(copies[p]) / (T(2) * static_cast<T>(n));
            }
            _mu[j] = all_calls == 0 ? std::numeric_limits<T>::quiet_NaN()
                                    : static_cast<T>(all_copies) / (T(2) * static_cast<T>(all_calls));
        }

        /// Adds a call of copies copies of individual i at marker j (copies
        /// < 0: missing).
        void _add_call(std::size_t i, std::size_t j, int copies, std::vector<count_type>& sums, count_type& all_copies,
                       count_type& all_calls)
        {
            if (copies < 0)
                return;
            all_copies += static_cast<count_type>(copies);
            ++all_calls;
            const std::size_t p = _population_of[i];
            if (p == npos)
                return;
            sums[p] += static_cast<count_type>(copies);
            ++_counts[p * get_marker_count() + j];
        }

        void _count_calls(const basic_discrete_genotype_matrix<T>& g)
        {
            const auto& packed = g.get_packed();
            const std::size_t height = packed.get_height();
            std::vector<char> codes(height);
            std::vector<count_type> copies(_names.size());
            for (std::size_t j = 0; j < get_marker_count(); ++j)
            {
                packed.decode_column(j, 0, height, codes.data());
                std::fill(copies.begin(), copies.end(), count_type(0));
                count_type all_copies = 0;
                count_type all_calls = 0;
                for (std::size_t i = 0; i < height; ++i)
                {
                    const char c = codes[i];
                    _add_call(i, j, c >= '0' && c <= '2' ? c - '0' : -1, copies, all_copies, all_calls);
                }
                _finish_marker(j, copies, all_copies, all_calls);
            }
        }

        /// The genotype with the strictly largest likelihood, or -1.
        static int _call(T l0, T l1, T l2)
        {
            if (l0 > l1 && l0 > l2)
                return 0;
            if (l1 > l0 && l1 > l2)
                return 1;
            if (l2 > l0 && l2 > l1)
                return 2;
            return -1;
        }

        void _count_likelihoods(const basic_likelihood_genotype_matrix<T>& g)
        {
            const auto& g0 = g.get_g0();
            const auto& g1 = g.get_g1();
            const auto& g2 = g.get_g2();
            const std::size_t height = g0.get_height();
            std::vector<count_type> copies(_names.size());
            for (std::size_t j = 0; j < get_marker_count(); ++j)
            {
                std::fill(copies.begin(), copies.end(), count_type(0));
                count_type all_copies = 0;
                count_type all_calls = 0;
                for (std::size_t i = 0; i < height; ++i)
                    _add_call(i, j, _call(g0(i, j), g1(i, j), g2(i, j)), copies, all_copies, all_calls);
                _finish_marker(j, copies, all_copies, all_calls);
            }
        }

        std::vector<std::string> _names;
        std::vector<std::size_t> _sizes;
        std::vector<std::size_t> _population_of;
        std::size_t _unlabelled = 0;
        basic_matrix<T> _frequencies;
        std::vector<count_type> _counts;
        basic_matrix<T> _mu;
        std::vector<std::string> _chromosomes;
        std::vector<std::string> _positions;
    };

    using population_frequencies = basic_population_frequencies<double>;
}

#endif
