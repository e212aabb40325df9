#ifndef TARN_GENOCONV_PLINK_READER_HPP
#define TARN_GENOCONV_PLINK_READER_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "genoconv/marker.hpp"
#include "genoconv/text_lines.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// Streams the markers of a PLINK binary fileset (prefix.bed, .bim, .fam),
    /// one .bed block at a time. Cells count copies of A1, the allele in the
    /// fifth column of the .bim; a missing call is '3'.
    template <typename TChar>
    class basic_plink_reader
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// The fileset's prefix from any of its three file names, or from the
        /// prefix itself.
        static std::string get_prefix(const std::string& path)
        {
            for (const char* ext : {".bed", ".bim", ".fam"})
            {
                const std::size_t n = std::char_traits<char>::length(ext);
                if (path.size() > n && path.compare(path.size() - n, n, ext) == 0)
                    return path.substr(0, path.size() - n);
            }
            return path;
        }

        explicit basic_plink_reader(const std::string& prefix)
            : _bed_path(prefix + ".bed"), _bim_path(prefix + ".bim")
        {
            _individuals = _read_fam(prefix + ".fam");
            _marker_count = _count_bim(_bim_path);
            _block_size = (_individuals.size() + 3) / 4;
            _block.resize(_block_size);
            _open_bed();
            _bim.open(_bim_path);
            if (!_bim)
                throw basic_error<char>() << "failed to open '" << _bim_path << "'";
        }

        const std::vector<string_type>& get_individuals() const { return _individuals; }
        std::size_t get_marker_count() const { return _marker_count; }
        const basic_skip_counts<TChar>& get_counts() const { return _counts; }

        /// The next marker; false after the last. codes gets one cell per
        /// individual.
        bool read(basic_marker<TChar>& marker, std::vector<char>& codes)
        {
            if (_counts.markers_read == _marker_count)
                return false;
            string_type line;
            while (std::getline(_bim, line))
            {
                ++_bim_line;
                if (!basic_text_lines<TChar>::is_blank(line))
                    break;
            }
            if (!_bim)
                throw basic_error<char>() << "failed to read '" << _bim_path << "'";
            basic_text_lines<TChar>::split(line, _fields);
            if (_fields.size() != 6)
                throw basic_error<char>() << "malformed line " << _bim_line << " of '" << _bim_path
                                          << "': expected 6 fields, found " << _fields.size();
            marker.chromosome = _fields[0];
            marker.id = _fields[1];
            marker.position = _fields[3];
            marker.allele = _fields[4];
            marker.other_allele = _fields[5];

            _bed.read(reinterpret_cast<char*>(_block.data()), static_cast<std::streamsize>(_block_size));
            if (static_cast<std::size_t>(_bed.gcount()) != _block_size)
                throw basic_error<char>() << "failed to read '" << _bed_path << "' at marker "
                                          << (_counts.markers_read + 1);
            const std::size_t n = _individuals.size();
            codes.resize(n);
            // Two bits per individual, lowest bits first: 00 two copies of A1,
            // 01 missing, 10 heterozygous, 11 no copy of A1.
            static const char decode[4] = {'2', '3', '1', '0'};
            for (std::size_t i = 0; i < n; ++i)
                codes[i] = decode[(_block[i / 4] >> (2 * (i % 4))) & 3];
            ++_counts.markers_read;
            return true;
        }

    private:
        static std::vector<string_type> _read_fam(const std::string& path)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in)
                throw basic_error<char>() << "failed to open '" << path << "'";
            std::vector<string_type> ids;
            std::vector<string_type> fields;
            string_type line;
            std::size_t number = 0;
            while (std::getline(in, line))
            {
                ++number;
                if (basic_text_lines<TChar>::is_blank(line))
                    continue;
                basic_text_lines<TChar>::split(line, fields);
                if (fields.size() != 6)
                    throw basic_error<char>() << "malformed line " << number << " of '" << path
                                              << "': expected 6 fields, found " << fields.size();
                ids.push_back(fields[1]);
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read '" << path << "'";
            if (ids.empty())
                throw basic_error<char>() << "no individuals in '" << path << "'";
            return ids;
        }

        static std::size_t _count_bim(const std::string& path)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in)
                throw basic_error<char>() << "failed to open '" << path << "'";
            std::size_t count = 0;
            string_type line;
            while (std::getline(in, line))
                if (!basic_text_lines<TChar>::is_blank(line))
                    ++count;
            if (in.bad())
                throw basic_error<char>() << "failed to read '" << path << "'";
            if (count == 0)
                throw basic_error<char>() << "no markers in '" << path << "'";
            return count;
        }

        /// Checks the magic number, the mode and the size before anything is
        /// converted, so that a truncated or mismatched file fails at once.
        void _open_bed()
        {
            _bed.open(_bed_path, std::ios::binary);
            if (!_bed)
                throw basic_error<char>() << "failed to open '" << _bed_path << "'";
            unsigned char head[3] = {0, 0, 0};
            _bed.read(reinterpret_cast<char*>(head), 3);
            if (_bed.gcount() < 2 || head[0] != 0x6c || head[1] != 0x1b)
                throw basic_error<char>() << "'" << _bed_path << "' is not a PLINK .bed file (wrong magic number)";
            if (_bed.gcount() < 3)
                throw basic_error<char>() << "'" << _bed_path << "' is truncated: it ends in its header";
            if (head[2] == 0x00)
                throw basic_error<char>() << "'" << _bed_path
                                          << "' is in individual-major mode; only SNP-major .bed files are supported";
            if (head[2] != 0x01)
                throw basic_error<char>() << "'" << _bed_path << "' has an unknown mode byte "
                                          << static_cast<unsigned>(head[2]);
            std::error_code failure;
            const std::uintmax_t size = std::filesystem::file_size(_bed_path, failure);
            if (failure)
                throw basic_error<char>() << "failed to read '" << _bed_path << "'";
            const std::uintmax_t expected = 3 + static_cast<std::uintmax_t>(_block_size) * _marker_count;
            if (size == expected)
                return;
            throw basic_error<char>() << "'" << _bed_path
                                      << (size < expected ? "' is truncated: " : "' does not match its .bim and .fam: ")
                                      << _individuals.size() << " individuals and " << _marker_count
                                      << " markers need " << expected << " bytes, but it has " << size;
        }

        std::string _bed_path;
        std::string _bim_path;
        std::vector<string_type> _individuals;
        std::size_t _marker_count = 0;
        std::size_t _block_size = 0;
        std::vector<unsigned char> _block;
        std::ifstream _bed;
        std::basic_ifstream<TChar> _bim;
        std::size_t _bim_line = 0;
        std::vector<string_type> _fields;
        basic_skip_counts<TChar> _counts;
    };

    using plink_reader = basic_plink_reader<char>;
}

#endif
