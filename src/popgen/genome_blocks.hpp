#ifndef TARN_POPGEN_GENOME_BLOCKS_HPP
#define TARN_POPGEN_GENOME_BLOCKS_HPP

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// How long a jackknife block is: a number of markers, or a length in
    /// megabases. Markers close together on a chromosome are not independent
    /// (linkage), so a block must span more than the reach of linkage for the
    /// blocks to be nearly independent; 5 Mb does for human data, and is the
    /// default where every marker has a position. Markers without positions
    /// (a matrix file without its marker list) get blocks of 500 markers,
    /// which for the usual arrays' density spans megabases too.
    template <typename TChar>
    class basic_block_size
    {
    public:
        typedef std::basic_string<TChar> string_type;

        static constexpr const char* default_text = "5Mb";
        static constexpr std::size_t default_markers = 500;

        /// Reads "N" (N markers, a positive integer) or "XMb" (X megabases, a
        /// positive decimal number; the suffix in any case).
        static basic_block_size parse(const string_type& text)
        {
            basic_block_size size;
            size._text = text;
            string_type number = text;
            if (text.size() > 2)
            {
                const string_type suffix = text.substr(text.size() - 2);
                if ((suffix[0] == 'M' || suffix[0] == 'm') && (suffix[1] == 'B' || suffix[1] == 'b'))
                {
                    size._megabases = true;
                    number = text.substr(0, text.size() - 2);
                }
            }
            if (size._megabases)
            {
                const double mb = _parse_decimal(number, text);
                const double bases = mb * 1e6;
                if (!(bases >= 1) || bases > 1e15)
                    throw _invalid(text);
                size._bases = static_cast<std::uint64_t>(bases + 0.5);
            }
            else
                size._markers = _parse_count(number, text);
            return size;
        }

        static basic_block_size of_default() { return parse(string_type(default_text, default_text + 3)); }

        /// The default for markers at positions (one per marker): 5 Mb where
        /// every marker has one, else default_markers markers.
        static basic_block_size of_default_for(const std::vector<string_type>& positions)
        {
            for (const string_type& position : positions)
                if (!is_position(position))
                    return of_markers(default_markers);
            return of_default();
        }

        static basic_block_size of_markers(std::size_t markers)
        {
            basic_block_size size;
            size._markers = markers;
            const std::string digits = std::to_string(markers);
            size._text.assign(digits.begin(), digits.end());
            return size;
        }

        /// Whether text is a base-pair position: digits only, at most 18.
        static bool is_position(const string_type& text)
        {
            if (text.empty() || text.size() > 18)
                return false;
            for (const TChar c : text)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        /// As the user would write it: "5Mb", "500 markers".
        std::string describe() const
        {
            const std::string text(_text.begin(), _text.end());
            return _megabases ? text : text + " markers";
        }

        bool is_megabases() const { return _megabases; }
        std::size_t get_markers() const { return _markers; }
        std::uint64_t get_bases() const { return _bases; }

    private:
        static basic_error<char> _invalid(const string_type& text)
        {
            return basic_error<char>() << "invalid block size '" << std::string(text.begin(), text.end())
                                       << "': give a number of markers (such as 500) or of megabases (such as 5Mb)";
        }

        static std::size_t _parse_count(const string_type& number, const string_type& text)
        {
            if (number.empty() || number.size() > 18)
                throw _invalid(text);
            std::size_t value = 0;
            for (const TChar c : number)
            {
                if (c < '0' || c > '9')
                    throw _invalid(text);
                value = value * 10 + static_cast<std::size_t>(c - '0');
            }
            if (value == 0)
                throw _invalid(text);
            return value;
        }

        static double _parse_decimal(const string_type& number, const string_type& text)
        {
            double value = 0;
            double scale = 0;
            std::size_t digits = 0;
            for (const TChar c : number)
            {
                if (c == '.' && scale == 0)
                {
                    scale = 1;
                    continue;
                }
                if (c < '0' || c > '9' || ++digits > 15)
                    throw _invalid(text);
                value = value * 10 + (c - '0');
                if (scale != 0)
                    scale *= 10;
            }
            if (digits == 0)
                throw _invalid(text);
            return scale == 0 ? value : value / scale;
        }

        bool _megabases = false;
        std::size_t _markers = 0;
        std::uint64_t _bases = 0;
        string_type _text;
    };

    /// Contiguous blocks of markers for the block jackknife. A block never
    /// holds markers of two chromosomes: a new block starts at every change
    /// of chromosome, and otherwise when the block holds the size's number
    /// of markers, or at the first marker at least the size's length past the
    /// block's first marker. Markers must come grouped by chromosome (a
    /// chromosome that comes back after another would be split) and, for
    /// blocks in megabases, sorted by position within it.
    ///
    /// Chromosomes are compared as text: "." (unknown) is one chromosome
    /// like any other, so markers without places form blocks by count.
    template <typename TChar>
    class basic_genome_blocks
    {
    public:
        typedef std::basic_string<TChar> string_type;
        typedef basic_block_size<TChar> size_type;

        basic_genome_blocks() = default;

        /// One chromosome and one position per marker, in the markers' order.
        basic_genome_blocks(const std::vector<string_type>& chromosomes, const std::vector<string_type>& positions,
                            const size_type& size)
        {
            const std::size_t width = chromosomes.size();
            if (positions.size() != width)
                throw basic_error<char>() << "the genome blocks need one position per marker";
            std::vector<string_type> seen;
            std::uint64_t block_start = 0;
            std::uint64_t last = 0;
            for (std::size_t j = 0; j < width; ++j)
            {
                const bool new_chromosome = j == 0 || chromosomes[j] != chromosomes[j - 1];
                if (new_chromosome)
                {
                    for (const string_type& before : seen)
                        if (before == chromosomes[j])
                            throw basic_error<char>() << "the markers of chromosome '" << _narrow(chromosomes[j])
                                                      << "' are not together: sort the markers by chromosome";
                    seen.push_back(chromosomes[j]);
                }
                std::uint64_t position = 0;
                if (size.is_megabases())
                {
                    position = _position(positions[j], j);
                    if (!new_chromosome && position < last)
                        throw basic_error<char>() << "the markers of chromosome '" << _narrow(chromosomes[j])
                                                  << "' are not sorted by position (marker " << (j + 1) << ")";
                    last = position;
                }
                if (new_chromosome || (size.is_megabases() ? position - block_start >= size.get_bases()
                                                           : j - _begins.back() >= size.get_markers()))
                {
                    _begins.push_back(j);
                    block_start = position;
                }
            }
            _begins.push_back(width);
        }

        /// The number of blocks (0 when there are no markers).
        std::size_t get_count() const { return _begins.empty() ? 0 : _begins.size() - 1; }

        std::size_t get_begin(std::size_t b) const { return _begins[b]; }
        std::size_t get_end(std::size_t b) const { return _begins[b + 1]; }
        std::size_t get_size(std::size_t b) const { return _begins[b + 1] - _begins[b]; }

        /// The markers in each block, in order.
        std::vector<std::size_t> get_sizes() const
        {
            std::vector<std::size_t> sizes(get_count());
            for (std::size_t b = 0; b < sizes.size(); ++b)
                sizes[b] = get_size(b);
            return sizes;
        }

    private:
        static std::string _narrow(const string_type& text) { return std::string(text.begin(), text.end()); }

        static std::uint64_t _position(const string_type& text, std::size_t j)
        {
            if (!size_type::is_position(text))
                throw basic_error<char>() << "marker " << (j + 1) << " has no position ('" << _narrow(text)
                                          << "'), which blocks in megabases need: give the "
                                             "block size as a number of markers";
            std::uint64_t value = 0;
            for (const TChar c : text)
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            return value;
        }

        /// The first marker of each block, then the number of markers.
        std::vector<std::size_t> _begins;
    };

    using block_size = basic_block_size<char>;
    using genome_blocks = basic_genome_blocks<char>;
}

#endif
