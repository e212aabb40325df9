#ifndef TARN_POPGEN_BLOCK_JACKKNIFE_HPP
#define TARN_POPGEN_BLOCK_JACKKNIFE_HPP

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
    /// A statistic is given by its sums per block and the number of markers
    /// that went into each (its weight); a block where the statistic had no
    /// marker takes no part. The estimate is the ratio of the whole sums;
    /// block b's delete-one estimate is the ratio of the sums without block
    /// b. The standard error is the weighted jackknife's, block b weighing
    /// as its markers (the arithmetic is the one mvgfit's jackknife uses, see
    /// basic_jackknife::standard_errors).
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

        /// The estimate of one statistic from its sums and markers per block.
        /// With fewer than 2 blocks that have markers there is no error to
        /// give: the standard error and Z are NaN.
        static estimate estimate_one(const T* numerators, const T* denominators, const std::size_t* markers,
                                     std::size_t blocks)
        {
            const T value = ratio(numerators, denominators, blocks);
            std::vector<std::vector<T>> left_out;
            std::vector<std::size_t> counts;
            std::size_t total = 0;
            const T numerator = _sum(numerators, blocks);
            const T denominator = _sum(denominators, blocks);
            for (std::size_t b = 0; b < blocks; ++b)
            {
                if (markers[b] == 0)
                    continue;
                left_out.push_back({_ratio(numerator - numerators[b], denominator - denominators[b])});
                counts.push_back(markers[b]);
                total += markers[b];
            }
            if (counts.size() < 2)
                return {value, std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN()};
            const T error = basic_jackknife<T>::standard_errors({value}, left_out, counts, total)[0];
            return {value, error, value / error};
        }

        /// estimate_one for each statistic of sums and markers laid out
        /// [statistics x blocks], row s for statistic s.
        static std::vector<estimate> estimate_all(const std::vector<T>& numerators, const std::vector<T>& denominators,
                                                  const std::vector<std::size_t>& markers, std::size_t blocks)
        {
            const std::size_t statistics = blocks == 0 ? 0 : numerators.size() / blocks;
            std::vector<estimate> out(statistics);
            for (std::size_t s = 0; s < statistics; ++s)
                out[s] = estimate_one(numerators.data() + s * blocks, denominators.data() + s * blocks,
                                      markers.data() + s * blocks, blocks);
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
