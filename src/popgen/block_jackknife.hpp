#ifndef TARN_POPGEN_BLOCK_JACKKNIFE_HPP
#define TARN_POPGEN_BLOCK_JACKKNIFE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "mvgfit/jackknife.hpp"

namespace tarn
{
    /// Ratio statistics (a sum of numerators over a sum of denominators, the
    /// sums running over markers) with delete-one-block jackknife errors.
    ///
    /// The statistics' sums are kept per block: numerators and denominators
    /// are [statistics x blocks], row s for statistic s. The estimate is the
    /// ratio of the whole sums; block b's delete-one estimate is the ratio
    /// of the sums without block b. The standard error is the weighted
    /// jackknife's, block b weighing as its number of markers (the arithmetic
    /// is the one mvgfit's jackknife uses, see basic_jackknife).
    template <typename T>
    class basic_block_jackknife
    {
    public:
        struct estimate
        {
            T value;
            T standard_error;
            /// value / standard_error.
            T z;
        };

        /// Statistics whose delete-one estimates are held at once: bounds the
        /// memory of tables with very many statistics.
        static constexpr std::size_t chunk = 1024;

        /// The ratio of the sums with each block left out in turn: out[b] for
        /// block b. NaN where nothing is left in the denominator.
        static void leave_one_out(const T* numerators, const T* denominators, std::size_t blocks, T* out)
        {
            const T numerator = _sum(numerators, blocks);
            const T denominator = _sum(denominators, blocks);
            for (std::size_t b = 0; b < blocks; ++b)
                out[b] = _ratio(numerator - numerators[b], denominator - denominators[b]);
        }

        /// The ratio of the whole sums; NaN when the denominator is 0.
        static T ratio(const T* numerators, const T* denominators, std::size_t blocks)
        {
            return _ratio(_sum(numerators, blocks), _sum(denominators, blocks));
        }

        /// Estimates of the statistics whose block sums numerators and
        /// denominators hold ([statistics x blocks]); block_sizes gives each
        /// block's number of markers. With fewer than 2 blocks there is no
        /// error to give: standard errors and Z are NaN.
        static std::vector<estimate> estimate_all(const std::vector<T>& numerators, const std::vector<T>& denominators,
                                                  const std::vector<std::size_t>& block_sizes)
        {
            const std::size_t blocks = block_sizes.size();
            const std::size_t statistics = blocks == 0 ? 0 : numerators.size() / blocks;
            std::size_t markers = 0;
            for (const std::size_t size : block_sizes)
                markers += size;
            const T nan = std::numeric_limits<T>::quiet_NaN();
            std::vector<estimate> out(statistics);
            std::vector<std::vector<T>> left_out(blocks);
            std::vector<T> full;
            std::vector<T> row(blocks);
            for (std::size_t first = 0; first < statistics; first += chunk)
            {
                const std::size_t n = std::min(chunk, statistics - first);
                full.assign(n, T(0));
                for (auto& estimates : left_out)
                    estimates.assign(n, T(0));
                for (std::size_t s = 0; s < n; ++s)
                {
                    const T* num = numerators.data() + (first + s) * blocks;
                    const T* den = denominators.data() + (first + s) * blocks;
                    full[s] = ratio(num, den, blocks);
                    leave_one_out(num, den, blocks, row.data());
                    for (std::size_t b = 0; b < blocks; ++b)
                        left_out[b][s] = row[b];
                }
                const std::vector<T> errors = blocks < 2 ? std::vector<T>(n, nan)
                                                         : basic_jackknife<T>::standard_errors(full, left_out,
                                                                                               block_sizes, markers);
                for (std::size_t s = 0; s < n; ++s)
                    out[first + s] = {full[s], errors[s], full[s] / errors[s]};
            }
            return out;
        }

    private:
        /// In block order, so that the figures never depend on how the sums
        /// were formed.
        static T _sum(const T* values, std::size_t n)
        {
            T sum = T(0);
            for (std::size_t b = 0; b < n; ++b)
                sum += values[b];
            return sum;
        }

        static T _ratio(T numerator, T denominator)
        {
            return denominator == T(0) ? std::numeric_limits<T>::quiet_NaN() : numerator / denominator;
        }
    };

    using block_jackknife = basic_block_jackknife<double>;
}

#endif
