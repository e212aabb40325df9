#ifndef TARN_PACKED_GENOTYPES_HPP
#define TARN_PACKED_GENOTYPES_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// Hard calls of I individuals at J markers, two bits a call, laid out as
    /// a SNP-major PLINK .bed holds them after its header: marker after
    /// marker, each in a block of ceil(I / 4) bytes with individual i in bits
    /// 2 (i % 4) and 2 (i % 4) + 1 of byte i / 4, the last byte's spare bits
    /// zero. A .bed is then read by copying its bytes, and every other source
    /// is packed into the same form.
    ///
    /// The two-bit values are PLINK's: 00 two copies of the counted allele,
    /// 01 missing, 10 one copy, 11 none. The codes handed out are the
    /// characters of the text format, '0', '1' and '2' counting copies and
    /// '3' for missing; any other character packed is stored as missing.
    template <typename TChar>
    class basic_packed_genotypes
    {
    public:
        typedef TChar char_type;

        basic_packed_genotypes() = default;

        /// Every call missing, the spare bits zero.
        basic_packed_genotypes(std::size_t height, std::size_t width)
            : _height(height), _width(width), _stride((height + 3) / 4),
              _bytes(_checked_bytes(height, width), std::uint8_t(0))
        {
            for (std::size_t j = 0; j < width; ++j)
                _fill_missing(_bytes.data() + j * _stride);
        }

        std::size_t get_height() const { return _height; }
        std::size_t get_width() const { return _width; }
        /// Bytes per marker.
        std::size_t get_stride() const { return _stride; }
        std::size_t get_byte_count() const { return _bytes.size(); }
        std::uint8_t* get_data() { return _bytes.data(); }
        const std::uint8_t* get_data() const { return _bytes.data(); }
        const std::uint8_t* get_column(std::size_t j) const { return _bytes.data() + j * _stride; }

        TChar get(std::size_t i, std::size_t j) const
        {
            return _symbol(_bits(_bytes[j * _stride + i / 4], i));
        }

        void set(std::size_t i, std::size_t j, TChar code)
        {
            std::uint8_t& byte = _bytes[j * _stride + i / 4];
            const unsigned shift = 2 * unsigned(i % 4);
            byte = std::uint8_t((byte & ~(3u << shift)) | (_pack(code) << shift));
        }

        /// The codes of individual i at markers j0 .. j0 + m - 1.
        void decode_row(std::size_t i, std::size_t j0, std::size_t m, TChar* out) const
        {
            const std::uint8_t* p = _bytes.data() + j0 * _stride + i / 4;
            const unsigned shift = 2 * unsigned(i % 4);
            for (std::size_t c = 0; c < m; ++c)
                out[c] = _symbols[(p[c * _stride] >> shift) & 3u];
        }

        /// The codes of individual i in m bytes that hold its calls (one byte
        /// a marker, as gathered from decode_row's positions).
        static void decode_bytes(const std::uint8_t* bytes, std::size_t i, std::size_t m, TChar* out)
        {
            const unsigned shift = 2 * unsigned(i % 4);
            for (std::size_t c = 0; c < m; ++c)
                out[c] = _symbols[(bytes[c] >> shift) & 3u];
        }

        /// The codes of individuals i0 .. i0 + n - 1 at marker j, four at a
        /// time from a table indexed by the byte that holds them.
        void decode_column(std::size_t j, std::size_t i0, std::size_t n, TChar* out) const
        {
            const std::uint8_t* column = get_column(j);
            std::size_t i = i0;
            const std::size_t end = i0 + n;
            for (; i < end && i % 4 != 0; ++i)
                *out++ = _symbol(_bits(column[i / 4], i));
            const auto& table = _quads();
            for (; i + 4 <= end; i += 4, out += 4)
                std::memcpy(out, table[column[i / 4]].data(), 4 * sizeof(TChar));
            for (; i < end; ++i)
                *out++ = _symbol(_bits(column[i / 4], i));
        }

        /// Counts the codes '0', '1', '2' and '3' at marker j.
        void count_column(std::size_t j, std::size_t counts[4]) const
        {
            counts[0] = counts[1] = counts[2] = counts[3] = 0;
            const std::uint8_t* column = get_column(j);
            const std::size_t whole = _height / 4;
            // Per two-bit value: 00 -> '2', 01 -> '3', 10 -> '1', 11 -> '0'.
            std::size_t by_bits[4] = {0, 0, 0, 0};
            for (std::size_t b = 0; b < whole; ++b)
            {
                const unsigned byte = column[b];
                ++by_bits[byte & 3u];
                ++by_bits[(byte >> 2) & 3u];
                ++by_bits[(byte >> 4) & 3u];
                ++by_bits[(byte >> 6) & 3u];
            }
            for (std::size_t i = whole * 4; i < _height; ++i)
                ++by_bits[_bits(column[i / 4], i)];
            counts[0] = by_bits[3];
            counts[1] = by_bits[2];
            counts[2] = by_bits[0];
            counts[3] = by_bits[1];
        }

        /// Removes the markers at which every call is missing, keeping the
        /// others in order; returns how many were removed.
        std::size_t remove_all_missing_markers()
        {
            std::vector<std::uint8_t> missing(_stride);
            _fill_missing(missing.data());
            std::size_t kept = 0;
            for (std::size_t j = 0; j < _width; ++j)
            {
                const std::uint8_t* block = get_column(j);
                if (_stride != 0 && std::memcmp(block, missing.data(), _stride) == 0)
                    continue;
                if (kept != j)
                    std::memmove(_bytes.data() + kept * _stride, block, _stride);
                ++kept;
            }
            const std::size_t removed = _width - kept;
            _width = kept;
            _bytes.resize(kept * _stride);
            if (kept == 0)
                _height = _stride = 0;
            return removed;
        }

        static basic_packed_genotypes from_codes(const basic_matrix<TChar>& codes)
        {
            basic_packed_genotypes packed(codes.get_height(), codes.get_width());
            for (std::size_t i = 0; i < codes.get_height(); ++i)
                packed._set_row(i, codes.get_data() + i * codes.get_width());
            return packed;
        }

        basic_matrix<TChar> to_codes() const
        {
            basic_matrix<TChar> codes(_height, _width);
            for (std::size_t i = 0; i < _height; ++i)
                decode_row(i, 0, _width, codes.get_data() + i * _width);
            return codes;
        }

        /// Reads a matrix in the text format with one-character cells, packing
        /// the cells as they arrive, so that the text form is never held.
        /// Accepts and rejects exactly what basic_matrix<TChar>::read does,
        /// with its messages, since it is that reader's own steps. Only when
        /// the text reader would not reserve every cell up front (the rest of
        /// the stream is too short for the size line's claim, and the read
        /// will fail, or of unknown length) are the cells gathered unpacked
        /// first, so that a claim no text backs reserves nothing.
        void read(std::basic_istream<TChar>& in)
        {
            read_columns(in, [](std::size_t width) { return std::make_pair(std::size_t(0), width); });
        }

        /// read, keeping only the columns [begin, end) = choose(width) of
        /// the size line's width: every cell is still scanned and the same
        /// texts refused, but only a slice of the markers is held.
        template <typename TChoose>
        void read_columns(std::basic_istream<TChar>& in, TChoose&& choose)
        {
            typedef basic_matrix<TChar> text;
            std::size_t height = 0;
            std::size_t width = 0;
            text::read_size(in, height, width);
            const std::pair<std::size_t, std::size_t> range = choose(width);
            const std::size_t begin = range.first;
            const std::size_t kept = range.second - range.first;
            const std::size_t reserved = text::reservation(in, height, width);
            // Cells are counted along a row; those of the chosen columns are
            // gathered into row, which is packed when the row ends.
            std::size_t column = 0;
            std::size_t r = 0;
            std::vector<TChar> row;
            if (reserved != height * width)
            {
                std::vector<TChar> cells;
                cells.reserve(kept == width ? reserved : 0);
                text::read_cells(in, height, width, [&](TChar code) {
                    if (column - begin < kept)
                        cells.push_back(code);
                    if (++column == width)
                        column = 0;
                });
                basic_packed_genotypes packed(height, kept);
                for (; r < height; ++r)
                    packed._set_row(r, cells.data() + r * kept);
                *this = std::move(packed);
                return;
            }
            // Only now is a row known to be backed by the stream: a size line
            // may claim any width.
            row.reserve(kept);
            basic_packed_genotypes packed(height, kept);
            text::read_cells(in, height, width, [&](TChar code) {
                if (column - begin < kept)
                    row.push_back(code);
                if (++column == width)
                {
                    packed._set_row(r++, row.data());
                    row.clear();
                    column = 0;
                }
            });
            *this = std::move(packed);
        }

        /// The same from a path, failing as basic_matrix<TChar>::read(path) does.
        void read(const char* path)
        {
            read_columns(path, [](std::size_t width) { return std::make_pair(std::size_t(0), width); });
        }

        /// read_columns from a path, failing as read(path) does.
        template <typename TChoose>
        void read_columns(const char* path, TChoose&& choose)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in.is_open())
                throw basic_messages<char>::matrix_open_failed(path);
            try
            {
                read_columns(in, choose);
            }
            catch (const std::exception& e)
            {
                throw basic_messages<char>::matrix_read_failed(path, e.what());
            }
        }

        /// The text format, as basic_matrix<TChar>::write gives it for the
        /// unpacked codes (a missing call of any character written as '3').
        void write(std::basic_ostream<TChar>& out) const
        {
            out << _height << ' ' << _width << '\n';
            if (_width == 0)
                return;
            std::vector<TChar> row(_width);
            for (std::size_t i = 0; i < _height; ++i)
            {
                decode_row(i, 0, _width, row.data());
                out << row[0];
                for (std::size_t c = 1; c < _width; ++c)
                    out << '\t' << row[c];
                out << '\n';
            }
        }

        std::basic_string<TChar> str() const
        {
            std::basic_ostringstream<TChar> out;
            write(out);
            return out.str();
        }

        std::string get_size_str() const
        {
            std::ostringstream out;
            out << '[' << _height << 'x' << _width << ']';
            return out.str();
        }

    private:
        /// Text code to two bits, and two bits to text code.
        static unsigned _pack(TChar code)
        {
            return code == TChar('0') ? 3u : code == TChar('1') ? 2u : code == TChar('2') ? 0u : 1u;
        }

        static constexpr TChar _symbols[4] = {TChar('2'), TChar('3'), TChar('1'), TChar('0')};

        static TChar _symbol(unsigned bits) { return _symbols[bits]; }

        static unsigned _bits(std::uint8_t byte, std::size_t i) { return (byte >> (2 * (i % 4))) & 3u; }

        /// The four codes of each possible byte.
        static const std::array<std::array<TChar, 4>, 256>& _quads()
        {
            static const std::array<std::array<TChar, 4>, 256> table = [] {
                std::array<std::array<TChar, 4>, 256> t{};
                for (unsigned byte = 0; byte < 256; ++byte)
                    for (unsigned s = 0; s < 4; ++s)
                        t[byte][s] = _symbols[(byte >> (2 * s)) & 3u];
                return t;
            }();
            return table;
        }

        /// Missing in every individual's bits, zero in the spare ones.
        void _fill_missing(std::uint8_t* block) const
        {
            for (std::size_t b = 0; b < _stride; ++b)
                block[b] = 0x55;
            if (_height % 4 != 0)
                block[_stride - 1] = std::uint8_t(0x55 >> (2 * (4 - _height % 4)));
        }

        void _set_row(std::size_t i, const TChar* codes)
        {
            std::uint8_t* p = _bytes.data() + i / 4;
            const unsigned shift = 2 * unsigned(i % 4);
            const std::uint8_t keep = std::uint8_t(~(3u << shift));
            for (std::size_t j = 0; j < _width; ++j, p += _stride)
                *p = std::uint8_t((*p & keep) | (_pack(codes[j]) << shift));
        }

        /// Fails as the text reader does when the cell count overflows.
        static std::size_t _checked_bytes(std::size_t height, std::size_t width)
        {
            const std::size_t stride = (height + 3) / 4;
            if (width != 0 && stride > std::numeric_limits<std::size_t>::max() / width)
                throw std::length_error("vector::reserve");
            return stride * width;
        }

        std::size_t _height = 0;
        std::size_t _width = 0;
        std::size_t _stride = 0;
        std::vector<std::uint8_t> _bytes;
    };

    using packed_genotypes = basic_packed_genotypes<char>;
}

#endif
