#ifndef TARN_FRONT_COLUMN_COLLECTOR_HPP
#define TARN_FRONT_COLUMN_COLLECTOR_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Gathers the markers a reader streams, one column at a time, into the
    /// genotype matrix of a fit, whose width is only known at the end.
    /// Hard calls are packed as they come (two bits a call); likelihoods
    /// are held as three blocks of doubles.
    template <typename T>
    class basic_column_collector
    {
    public:
        /// expected_width, when the reader knows its marker count, lets the
        /// calls be packed straight into G: no second copy of G is made.
        explicit basic_column_collector(std::size_t height, std::size_t expected_width = 0)
            : _height(height)
            , _column(height, 1)
        {
            if (expected_width != 0)
                _packed = basic_packed_genotypes<char>(height, expected_width);
        }

        std::size_t get_width() const { return _width; }

        void add_calls(const std::vector<char>& codes)
        {
            for (std::size_t i = 0; i < _height; ++i)
                _column.set(i, 0, codes[i]);
            const std::uint8_t* bytes = _column.get_data();
            if (_width < _packed.get_width())
                std::memcpy(_packed.get_data() + _width * _packed.get_stride(), bytes, _column.get_byte_count());
            else
                _bytes.insert(_bytes.end(), bytes, bytes + _column.get_byte_count());
            ++_width;
        }

        void add_likelihoods(const std::vector<double>& likelihoods)
        {
            _likelihoods.insert(_likelihoods.end(), likelihoods.begin(), likelihoods.begin() + 3 * _height);
            ++_width;
        }

        /// Every column added must hold a call.
        std::unique_ptr<basic_genotype_matrix<T>> finish_calls()
        {
            if (_packed.get_width() != 0 && _bytes.empty())
            {
                // The columns never filled are all missing, and only they.
                _packed.remove_all_missing_markers();
                if (_packed.get_width() == 0)
                    _packed = basic_packed_genotypes<char>(_height, 0);
                return std::make_unique<basic_discrete_genotype_matrix<T>>(std::move(_packed));
            }
            basic_packed_genotypes<char> packed(_height, _width);
            const std::size_t held = _packed.get_byte_count();
            if (held != 0)
                std::memcpy(packed.get_data(), _packed.get_data(), held);
            if (!_bytes.empty())
                std::memcpy(packed.get_data() + held, _bytes.data(), _bytes.size());
            std::vector<std::uint8_t>().swap(_bytes);
            return std::make_unique<basic_discrete_genotype_matrix<T>>(std::move(packed));
        }

        std::unique_ptr<basic_genotype_matrix<T>> finish_likelihoods()
        {
            basic_matrix<T> blocks[3];
            for (std::size_t g = 0; g < 3; ++g)
            {
                blocks[g].resize(_height, _width);
                for (std::size_t j = 0; j < _width; ++j)
                    for (std::size_t i = 0; i < _height; ++i)
                        blocks[g](i, j) = static_cast<T>(_likelihoods[j * 3 * _height + g * _height + i]);
            }
            std::vector<double>().swap(_likelihoods);
            return std::make_unique<basic_likelihood_genotype_matrix<T>>(std::move(blocks[0]), std::move(blocks[1]),
                                                                         std::move(blocks[2]));
        }

    private:
        std::size_t _height;
        std::size_t _width = 0;
        basic_packed_genotypes<char> _column;
        basic_packed_genotypes<char> _packed;
        std::vector<std::uint8_t> _bytes;
        std::vector<double> _likelihoods;
    };
}

#endif
