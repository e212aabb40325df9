#ifndef TARN_FRONT_CROSS_VALIDATION_HPP
#define TARN_FRONT_CROSS_VALIDATION_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Cross-validation on hard calls, inside the packed matrix itself: the
    /// cells of one fold are set to missing for a fit (their codes kept
    /// aside, two bits each, and put back afterwards), and the fit is scored
    /// by the binomial deviance of the held-out calls. No copy of G is made:
    /// what is kept aside is a fold's share of G's two bits a cell.
    ///
    /// A cell's fold comes from a hash of the seed and its place, so that no
    /// list of cells is held and the split is the same on every machine;
    /// folds then differ in size by chance, by about the square root of
    /// their size.
    template <typename T>
    class basic_cross_validation
    {
    public:
        typedef basic_packed_genotypes<char> packed_type;

        static std::size_t fold_of(std::uint64_t seed, std::size_t cell, std::size_t folds)
        {
            std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(cell);
            // splitmix64's finaliser.
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
            x ^= x >> 31;
            return static_cast<std::size_t>(x % folds);
        }

        /// Sets the cells of fold to missing; kept gets their codes, in the
        /// order of the packed layout (marker by marker).
        static void hold_out(packed_type& g, std::uint64_t seed, std::size_t folds, std::size_t fold,
                             std::vector<std::uint8_t>& kept)
        {
            kept.clear();
            std::size_t n = 0;
            _for_fold(g, seed, folds, fold, [&](std::size_t i, std::size_t j) {
                const unsigned code = static_cast<unsigned>(g.get(i, j) - '0');
                if (n % 4 == 0)
                    kept.push_back(0);
                kept.back() = static_cast<std::uint8_t>(kept.back() | (code << (2 * (n % 4))));
                ++n;
                g.set(i, j, '3');
            });
        }

        /// Puts back what hold_out kept.
        static void restore(packed_type& g, std::uint64_t seed, std::size_t folds, std::size_t fold,
                            const std::vector<std::uint8_t>& kept)
        {
            std::size_t n = 0;
            _for_fold(g, seed, folds, fold, [&](std::size_t i, std::size_t j) {
                g.set(i, j, _kept_code(kept, n++));
            });
        }

        /// Adds the deviances of the held-out calls under q [I x K] and f
        /// [K x J] to total, and their number to cells, in the layout's
        /// order on one thread.
        static void score(const packed_type& g, std::uint64_t seed, std::size_t folds, std::size_t fold,
                          const std::vector<std::uint8_t>& kept, const basic_matrix<T>& q, const basic_matrix<T>& f,
                          T& total, std::size_t& cells)
        {
            const std::size_t k_size = q.get_width();
            std::size_t n = 0;
            _for_fold(g, seed, folds, fold, [&](std::size_t i, std::size_t j) {
                const char code = _kept_code(kept, n++);
                if (code == '3')
                    return;
                T p = T();
                for (std::size_t k = 0; k < k_size; ++k)
                    p += q(i, k) * f(k, j);
                total += deviance(T(code - '0'), T(2) * p);
                ++cells;
            });
        }

        /// n log(n / mu) + (2 - n) log((2 - n) / (2 - mu)), with 0 log 0 = 0:
        /// n copies held out, mu = 2 (QF)_ij their expectation.
        static T deviance(T n, T mu)
        {
            T value = T();
            if (n > T(0))
                value += n * std::log(n / mu);
            if (n < T(2))
                value += (T(2) - n) * std::log((T(2) - n) / (T(2) - mu));
            return value;
        }

    private:
        template <typename TVisit>
        static void _for_fold(const packed_type& g, std::uint64_t seed, std::size_t folds, std::size_t fold,
                              TVisit&& visit)
        {
            const std::size_t height = g.get_height();
            const std::size_t width = g.get_width();
            for (std::size_t j = 0; j < width; ++j)
                for (std::size_t i = 0; i < height; ++i)
                    if (fold_of(seed, j * height + i, folds) == fold)
                        visit(i, j);
        }

        static char _kept_code(const std::vector<std::uint8_t>& kept, std::size_t n)
        {
            return static_cast<char>('0' + ((kept[n / 4] >> (2 * (n % 4))) & 3u));
        }
    };
}

#endif
