#ifndef TARN_MVGFIT_MOMENTS_HPP
#define TARN_MVGFIT_MOMENTS_HPP

#include <cstddef>
#include <vector>

#include "tarn/matrix.hpp"

namespace tarn
{
    /// The markers' share of the Gaussian objective, kept per block of
    /// contiguous markers: block b holds sum_j x_j x_j' / c_j over its markers
    /// (lower triangle, row by row) and its marker count. Since the objective
    /// is 1/2 (J ln det C + J tr(C^-1 S) + sum_j rk ln(2 pi c_j)) with
    /// S = (1/J) sum_j x_j x_j' / c_j, the fit of any subset of blocks depends
    /// on the data only through these sums, and the last term does not move
    /// the optimum.
    ///
    /// Every sum runs over markers in order and over blocks in order, so the
    /// figures do not depend on how the work is split.
    template <typename T>
    class basic_moments
    {
    public:
        /// rf is [rk x J], mu [J x 1]; c_j = (1 - mu_j) mu_j as in the objective.
        basic_moments(const basic_matrix<T>& rf, const basic_matrix<T>& mu, std::size_t blocks)
            : basic_moments(rf, mu, even_blocks(blocks, rf.get_width()))
        {
        }

        /// Blocks given by their first markers: begins holds blocks + 1
        /// entries, from 0 up to J.
        basic_moments(const basic_matrix<T>& rf, const basic_matrix<T>& mu, const std::vector<std::size_t>& begins)
            : _rk(rf.get_height())
            , _cells(_rk * (_rk + 1) / 2)
            , _blocks(begins.empty() ? 0 : begins.size() - 1)
            , _sums(_blocks * _cells, T(0))
            , _counts(_blocks, 0)
            , _total(_cells, T(0))
            , _markers(rf.get_width())
        {
            const std::size_t j_size = rf.get_width();
            std::vector<T> weight(j_size);
            for (std::size_t j = 0; j < j_size; ++j)
                weight[j] = T(1) / ((T(1) - mu[j]) * mu[j]);

            const T* x = rf.get_data();
            for (std::size_t b = 0; b < _blocks; ++b)
            {
                const std::size_t begin = begins[b];
                const std::size_t end = begins[b + 1];
                _counts[b] = end - begin;
                T* out = &_sums[b * _cells];
                std::size_t n = 0;
                for (std::size_t i = 0; i < _rk; ++i)
                {
                    const T* xi = x + i * j_size;
                    for (std::size_t k = 0; k <= i; ++k)
                    {
                        const T* xk = x + k * j_size;
                        T sum = T(0);
                        for (std::size_t j = begin; j < end; ++j)
                            sum += xi[j] * xk[j] * weight[j];
                        out[n++] = sum;
                    }
                }
            }
            for (std::size_t b = 0; b < _blocks; ++b)
                for (std::size_t n = 0; n < _cells; ++n)
                    _total[n] += _sums[b * _cells + n];
        }

        /// The first markers of blocks that split [0, J) evenly, then J.
        static std::vector<std::size_t> even_blocks(std::size_t blocks, std::size_t j_size)
        {
            std::vector<std::size_t> begins(blocks + 1);
            for (std::size_t b = 0; b <= blocks; ++b)
                begins[b] = block_begin(b, blocks, j_size);
            return begins;
        }

        /// Blocks split [0, J) as evenly as whole markers allow, in order.
        static std::size_t block_begin(std::size_t b, std::size_t blocks, std::size_t j_size)
        {
            // The product b * J would overflow only past 2^32 blocks of
            // 2^32 markers; the quotient is formed in two steps to be safe.
            return b / blocks * j_size + (b % blocks) * (j_size / blocks) +
                   (b % blocks) * (j_size % blocks) / blocks;
        }

        std::size_t get_rk() const { return _rk; }
        std::size_t get_cells() const { return _cells; }
        std::size_t get_blocks() const { return _blocks; }
        std::size_t get_markers() const { return _markers; }
        std::size_t get_count(std::size_t b) const { return _counts[b]; }

        /// S with block b left out (b == blocks leaves nothing out), as a full
        /// symmetric [rk x rk] matrix written into s.
        void leave_out(std::size_t b, basic_matrix<T>& s) const
        {
            s.resize(_rk, _rk);
            const bool whole = b >= _blocks;
            const std::size_t count = whole ? _markers : _markers - _counts[b];
            const T scale = T(1) / static_cast<T>(count);
            std::size_t n = 0;
            for (std::size_t i = 0; i < _rk; ++i)
            {
                for (std::size_t k = 0; k <= i; ++k, ++n)
                {
                    const T sum = whole ? _total[n] : _total[n] - _sums[b * _cells + n];
                    s(i, k) = s(k, i) = sum * scale;
                }
            }
        }

        /// The number of markers left with block b left out.
        std::size_t markers_without(std::size_t b) const
        {
            return b >= _blocks ? _markers : _markers - _counts[b];
        }

    private:
        std::size_t _rk;
        std::size_t _cells;
        std::size_t _blocks;
        std::vector<T> _sums;
        std::vector<std::size_t> _counts;
        std::vector<T> _total;
        std::size_t _markers;
    };
}

#endif
